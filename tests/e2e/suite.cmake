# The real tavrel binary, started as a user starts it, in a process of its own.
tavrel_test_suite(e2e DISPLAY LIBS tavrel_app X11::X11 X11::Xtst X11::Xi)
target_sources(tavrel_e2e_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop/PrivateDisplay.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop/UserKeyboard.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop/WindowManager.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/OtherClipboardClients.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/ClipboardOwnerWindow.cpp)
target_include_directories(tavrel_e2e_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/desktop)
target_compile_definitions(tavrel_e2e_tests PRIVATE TAVREL_BINARY="$<TARGET_FILE:tavrel>")
add_dependencies(tavrel_e2e_tests tavrel)
# Another program on the display that fetches the clipboard while the program ends.
target_compile_definitions(tavrel_e2e_tests PRIVATE TAVREL_CLIPBOARD_PEER="$<TARGET_FILE:tavrel_clipboard_peer>")
add_dependencies(tavrel_e2e_tests tavrel_clipboard_peer)
