# The screen programmer's GUI tests.
# The end-to-end group runs halvet-rx, the receiver, as a process of its own
# watching the panel; each test sends a whole image (8 to 20 s).
if(TARGET gui_programmer_e2e AND TARGET halvet-rx)
  target_compile_definitions(gui_programmer_e2e PRIVATE HALVET_RX_TOOL="$<TARGET_FILE:halvet-rx>")
  add_dependencies(gui_programmer_e2e halvet-rx)
  set_tests_properties(gui_programmer_e2e PROPERTIES LABELS "gui;e2e" TIMEOUT 300)
endif()
