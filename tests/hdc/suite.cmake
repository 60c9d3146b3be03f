# A display suite: the controller's tests use the X clipboard, Qt's file dialogs and a real hot
# key. The desktop suite's user keyboard plays the user, and its private display is one without
# XTest, where the controller cannot type for the user.
tavrel_test_suite(hdc DISPLAY LIBS tavrel_hdc X11::X11 X11::Xtst X11::Xi)
target_sources(tavrel_hdc_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../desktop/UserKeyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../desktop/PrivateDisplay.cpp)
target_sources(tavrel_hdc_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support/OtherClipboardClients.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/ClipboardOwnerWindow.cpp)
target_compile_definitions(tavrel_hdc_tests PRIVATE TAVREL_CLIPBOARD_PEER="$<TARGET_FILE:tavrel_clipboard_peer>")
add_dependencies(tavrel_hdc_tests tavrel_clipboard_peer)
