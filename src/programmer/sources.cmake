list(APPEND HALVET_CORE_SOURCES
  programmer/program_image.cpp
  programmer/line_code.cpp)
list(APPEND HALVET_GUI_SOURCES
  programmer/main_frame_program.cpp)
