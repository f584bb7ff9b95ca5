list(APPEND HALVET_CORE_SOURCES
  programmer/program_image.cpp
  programmer/line_code.cpp
  programmer/transmission_sequence.cpp)
list(APPEND HALVET_GUI_SOURCES
  programmer/main_frame_program.cpp
  programmer/screen_awake.cpp)
list(APPEND HALVET_CORE_SOURCES
  programmer/line_decoder.cpp)
list(APPEND HALVET_GUI_SOURCES
  programmer/screen_programmer.cpp
  programmer/screen_programmer_thread.cpp
  programmer/screen_programmer_dialog.cpp
  programmer/screen_programmer_x11.cpp)
