tavrel_test_suite(app DISPLAY LIBS tavrel_app X11::X11 X11::Xtst)
# The X input helpers and the window manager of the desktop suite serve the shell's tests as well.
target_sources(tavrel_app_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop/XTestKeyboard.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop/WindowManager.cpp)
target_include_directories(tavrel_app_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/desktop)
# Another X client that drags files or text, for the drops that arrive over XDND.
add_executable(tavrel_drag_source ${CMAKE_CURRENT_SOURCE_DIR}/support/DragSource.cpp)
target_link_libraries(tavrel_drag_source PRIVATE Qt6::Widgets)
target_compile_definitions(tavrel_app_tests PRIVATE TAVREL_DRAG_SOURCE="$<TARGET_FILE:tavrel_drag_source>")
add_dependencies(tavrel_app_tests tavrel_drag_source)
