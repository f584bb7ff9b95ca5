list(APPEND HALVET_CORE_SOURCES
  project/element_node.cpp
  project/file_save.cpp
  project/project_file.cpp)
list(APPEND HALVET_GUI_SOURCES
  project/main_frame_files.cpp)
