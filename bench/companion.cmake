add_executable(tavrel_bench_companion
  ${CMAKE_CURRENT_LIST_DIR}/CompanionBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransferBenchPeer.cpp ${CMAKE_CURRENT_LIST_DIR}/TransferBenchPeer.h)
target_link_libraries(tavrel_bench_companion PRIVATE tavrel_companion Qt6::Network)
# The pushes of another program's clipboard take the tests' other programs: xclip and the
# peer that misbehaves as an owner.
if(TARGET tavrel_clipboard_peer)
  target_sources(tavrel_bench_companion PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PushStalls.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/OtherClipboardClients.cpp ${CMAKE_SOURCE_DIR}/tests/support/ClipboardOwnerWindow.cpp)
  target_include_directories(tavrel_bench_companion PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tavrel_bench_companion PRIVATE Qt6::Test X11::X11)
  target_compile_definitions(tavrel_bench_companion PRIVATE
    TAVREL_CLIPBOARD_PEER="$<TARGET_FILE:tavrel_clipboard_peer>" TAVREL_PUSH_STALLS)
  add_dependencies(tavrel_bench_companion tavrel_clipboard_peer)
endif()
