add_executable(tavrel_minimal_window ${CMAKE_CURRENT_LIST_DIR}/MinimalWindow.cpp)
target_link_libraries(tavrel_minimal_window PRIVATE Qt6::Widgets)

add_executable(tavrel_bench_startup ${CMAKE_CURRENT_LIST_DIR}/StartupBench.cpp ${CMAKE_CURRENT_LIST_DIR}/ProcessMemory.h)
target_link_libraries(tavrel_bench_startup PRIVATE tavrel_platform Qt6::Core X11::xcb benchmark::benchmark)
target_compile_definitions(tavrel_bench_startup PRIVATE
  TAVREL_BINARY="$<TARGET_FILE:tavrel>" MINIMAL_BINARY="$<TARGET_FILE:tavrel_minimal_window>")
add_dependencies(tavrel_bench_startup tavrel tavrel_minimal_window)
