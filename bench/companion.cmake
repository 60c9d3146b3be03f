add_executable(tavrel_bench_companion
  ${CMAKE_CURRENT_LIST_DIR}/CompanionBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransferBenchPeer.cpp ${CMAKE_CURRENT_LIST_DIR}/TransferBenchPeer.h)
target_link_libraries(tavrel_bench_companion PRIVATE tavrel_companion Qt6::Network)
