list(APPEND HALVET_CORE_SOURCES
  editor/step_time.cpp)
list(APPEND HALVET_GUI_SOURCES
  editor/color_panel_base.cpp
  editor/color_panel.cpp
  editor/color_label_base.cpp
  editor/main_frame_lists.cpp)
