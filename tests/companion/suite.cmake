tavrel_test_suite(companion DISPLAY LIBS tavrel_companion X11::X11 X11::Xtst)
