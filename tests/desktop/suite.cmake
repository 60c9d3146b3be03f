tavrel_test_suite(desktop DISPLAY LIBS tavrel_desktop X11::X11 X11::Xtst)
