add_executable(tavrel_bench_clipboard ${CMAKE_CURRENT_LIST_DIR}/ClipboardBench.cpp)
target_link_libraries(tavrel_bench_clipboard PRIVATE tavrel_platform Qt6::Widgets X11::X11)
