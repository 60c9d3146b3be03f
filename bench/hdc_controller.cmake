add_executable(tavrel_bench_hdc_controller ${CMAKE_CURRENT_LIST_DIR}/HdcControllerBench.cpp)
target_link_libraries(tavrel_bench_hdc_controller PRIVATE tavrel_hdc X11::X11 X11::Xtst)
target_compile_definitions(tavrel_bench_hdc_controller PRIVATE
  TAVREL_FAKE_HDC="${CMAKE_SOURCE_DIR}/tests/support/fake_hdc")
