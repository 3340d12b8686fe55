# One PMU exchange at real time against the 20 ms the link must wait before each request.
add_executable(pmu_exchange_bench ${CMAKE_CURRENT_LIST_DIR}/pmu_exchange_bench.cpp)
target_include_directories(pmu_exchange_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(pmu_exchange_bench PRIVATE orv_warnings orv_api_internal orv_vboard
  benchmark::benchmark)
