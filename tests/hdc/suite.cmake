tavrel_test_suite(hdc LIBS tavrel_hdc)
