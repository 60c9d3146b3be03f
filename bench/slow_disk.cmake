add_executable(tavrel_bench_slow_disk
  ${CMAKE_CURRENT_LIST_DIR}/SlowDiskBench.cpp ${CMAKE_CURRENT_LIST_DIR}/TransferBenchSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/TransferBenchPeer.cpp ${CMAKE_CURRENT_LIST_DIR}/TransferBenchPeer.h
  ${CMAKE_CURRENT_LIST_DIR}/TransferProbes.h)
target_link_libraries(tavrel_bench_slow_disk PRIVATE tavrel_link Qt6::Network)
