# The real tavrel binary read by an AT-SPI client in its own process (Debian's python3 with
# python3-pyatspi) on a private session bus; a display suite, run under Xvfb by scripts/test.
# Exit status 77 is a skip: only off CI, where the buses or pyatspi are not installed.
add_test(NAME a11y.TavrelUnderScreenReader
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/a11y/test_accessibility.py $<TARGET_FILE:tavrel>)
set_tests_properties(a11y.TavrelUnderScreenReader PROPERTIES
  LABELS display TIMEOUT 300 SKIP_RETURN_CODE 77 ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;TAVREL_CLIPBOARD_PEER=$<TARGET_FILE:tavrel_clipboard_peer>")
