list(APPEND HALVET_GUI_SOURCES
  app/app.cpp
  app/main_frame_base.cpp
  app/main_frame.cpp
  app/about_dlg.cpp
  app/image_button.cpp)
