tavrel_test_suite(app DISPLAY LIBS tavrel_app)
