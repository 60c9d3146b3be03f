tavrel_test_suite(desktop DISPLAY LIBS tavrel_desktop X11::X11 X11::Xtst X11::Xi)
# The capture of an application whose screens differ from the suite's own.
tavrel_test_helper(desktop tavrel_screen_capture ScreenCapture.cpp TAVREL_SCREEN_CAPTURE tavrel_desktop)
# Where a toast goes in an application whose screens differ from the suite's own.
tavrel_test_helper(desktop tavrel_toast_placement ToastPlacement.cpp TAVREL_TOAST_PLACEMENT tavrel_desktop)
# The paste and the copy in an application on another display than the suite's, or on none.
tavrel_test_helper(desktop tavrel_key_commands KeyCommands.cpp TAVREL_KEY_COMMANDS tavrel_desktop)
