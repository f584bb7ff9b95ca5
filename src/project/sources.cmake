list(APPEND HALVET_CORE_SOURCES
  project/element_node.cpp
  project/project_file.cpp)
list(APPEND HALVET_GUI_SOURCES
  project/main_frame_files.cpp)
list(APPEND HALVET_CORE_SOURCES project/atomic_file.cpp)
