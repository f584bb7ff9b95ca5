# halvet-rx: watches the screen programmer's panel through the X server and
# decodes it with the core's decoder. Plain Xlib; no toolkit.
add_executable(halvet-rx ${CMAKE_CURRENT_SOURCE_DIR}/halvet_rx.cpp)
target_link_libraries(halvet-rx PRIVATE halvet_core X11::X11)
