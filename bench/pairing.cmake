add_executable(tavrel_bench_pairing ${CMAKE_CURRENT_LIST_DIR}/PairingBench.cpp)
target_link_libraries(tavrel_bench_pairing PRIVATE tavrel_link benchmark::benchmark)
