tavrel_test_suite(desktop DISPLAY LIBS tavrel_desktop X11::X11 X11::Xtst)
# The capture of an application whose screens differ from the suite's own.
add_executable(tavrel_screen_capture ${CMAKE_CURRENT_SOURCE_DIR}/support/ScreenCapture.cpp)
target_link_libraries(tavrel_screen_capture PRIVATE tavrel_desktop)
target_compile_definitions(tavrel_desktop_tests PRIVATE TAVREL_SCREEN_CAPTURE="$<TARGET_FILE:tavrel_screen_capture>")
add_dependencies(tavrel_desktop_tests tavrel_screen_capture)
# Where a toast goes in an application whose screens differ from the suite's own.
add_executable(tavrel_toast_placement ${CMAKE_CURRENT_SOURCE_DIR}/support/ToastPlacement.cpp)
target_link_libraries(tavrel_toast_placement PRIVATE tavrel_desktop)
target_compile_definitions(tavrel_desktop_tests PRIVATE TAVREL_TOAST_PLACEMENT="$<TARGET_FILE:tavrel_toast_placement>")
add_dependencies(tavrel_desktop_tests tavrel_toast_placement)
