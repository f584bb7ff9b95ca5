# File > Open of a 1,000-step project in the real main window.
add_executable(bench_open ${CMAKE_CURRENT_SOURCE_DIR}/open_bench.cpp)
target_link_libraries(bench_open PRIVATE halvet_gui)
