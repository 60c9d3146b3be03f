add_executable(tavrel_bench_clipboard ${CMAKE_CURRENT_LIST_DIR}/ClipboardBench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/ClipboardOwnerWindow.cpp)
target_link_libraries(tavrel_bench_clipboard PRIVATE tavrel_platform Qt6::Widgets X11::X11)
target_include_directories(tavrel_bench_clipboard PRIVATE ${CMAKE_SOURCE_DIR}/tests)
