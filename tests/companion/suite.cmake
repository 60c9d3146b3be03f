tavrel_test_suite(companion DISPLAY LIBS tavrel_companion X11::X11 X11::Xtst)
target_sources(tavrel_companion_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/OtherClipboardClients.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/ClipboardOwnerWindow.cpp)
# Another program on the display that owns the clipboard and misbehaves, or pastes.
tavrel_test_helper(companion tavrel_clipboard_peer ClipboardPeer.cpp TAVREL_CLIPBOARD_PEER X11::X11)
