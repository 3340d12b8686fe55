# The display on the virtual board: bytes per refresh against the floor of 131 bytes a dirty
# page, allocations on the drawing and refresh paths, the time of a full screen of text.
add_executable(display_bench ${CMAKE_CURRENT_LIST_DIR}/display_bench.cpp)
target_include_directories(display_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(display_bench PRIVATE orv_warnings orv_api_internal orv_vboard
  benchmark::benchmark)
