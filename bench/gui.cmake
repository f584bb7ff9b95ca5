# Start-up and editing benchmarks: real windows under an X server.
add_executable(bench_minimal_frame minimal_frame.cpp)
target_link_libraries(bench_minimal_frame PRIVATE halvet_wx)

add_executable(bench_map_timer map_timer.cpp)
target_link_libraries(bench_map_timer PRIVATE X11::X11)

add_executable(bench_editor editor_bench.cpp)
target_link_libraries(bench_editor PRIVATE halvet_gui)
