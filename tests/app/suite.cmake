tavrel_test_suite(app DISPLAY LIBS tavrel_app X11::X11 X11::Xtst X11::Xi)
# The X input helpers and the window manager of the desktop suite serve the shell's tests as well.
target_sources(tavrel_app_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop/UserKeyboard.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop/OtherProgramWindow.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop/WindowManager.cpp)
target_include_directories(tavrel_app_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/desktop)
# Another X client that drags files or text, for the drops that arrive over XDND.
tavrel_test_helper(app tavrel_drag_source DragSource.cpp TAVREL_DRAG_SOURCE Qt6::Widgets)
# The layout of the tiles again with each CJK font alone, as a user's desktop may have either.
foreach(font "wqy;WenQuanYi Micro Hei" "noto;Noto Sans CJK SC")
  list(GET font 0 key)
  list(GET font 1 family)
  add_test(NAME "TileLayout.${key}-only"
    COMMAND tavrel_app_tests --gtest_filter=ShellTest.BothModePagesShowTheirTilesInTwoColumns*:TileGridTest.*)
  set_tests_properties("TileLayout.${key}-only" PROPERTIES LABELS display TIMEOUT 300
    ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_CURRENT_SOURCE_DIR}/support/fonts/${key}-only.conf;TAVREL_TEST_CJK_FONT=${family}")
endforeach()
# Another program that owns the clipboard and never answers, for the pages' pictures of a push
# it holds up.
target_sources(tavrel_app_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/support/OtherClipboardClients.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/ClipboardOwnerWindow.cpp)
target_compile_definitions(tavrel_app_tests PRIVATE TAVREL_CLIPBOARD_PEER="$<TARGET_FILE:tavrel_clipboard_peer>")
add_dependencies(tavrel_app_tests tavrel_clipboard_peer)
