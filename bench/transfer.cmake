add_executable(tavrel_bench_transfer
  ${CMAKE_CURRENT_LIST_DIR}/TransferBench.cpp ${CMAKE_CURRENT_LIST_DIR}/TransferBenchSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/TransferBenchPeer.cpp ${CMAKE_CURRENT_LIST_DIR}/TransferBenchPeer.h
  ${CMAKE_CURRENT_LIST_DIR}/RawTlsEnd.cpp ${CMAKE_CURRENT_LIST_DIR}/RawTlsEnd.h
  ${CMAKE_CURRENT_LIST_DIR}/DelayRelay.cpp ${CMAKE_CURRENT_LIST_DIR}/DelayRelay.h
  ${CMAKE_CURRENT_LIST_DIR}/UploadReference.cpp ${CMAKE_CURRENT_LIST_DIR}/UploadReference.h
  ${CMAKE_CURRENT_LIST_DIR}/TransferProbes.h ${CMAKE_CURRENT_LIST_DIR}/ProcessMemory.h)
target_link_libraries(tavrel_bench_transfer PRIVATE tavrel_link Qt6::Network)
target_include_directories(tavrel_bench_transfer PRIVATE ${CMAKE_SOURCE_DIR}/tests)
