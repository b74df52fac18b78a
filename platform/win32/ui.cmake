# The window components on real Win32 controls (Common Controls 6), the
# notification area and the shell.
add_library(kv_ui_win32 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Win32Backend.cpp ${CMAKE_CURRENT_LIST_DIR}/Win32Backend.h
  ${CMAKE_CURRENT_LIST_DIR}/ControlPeer.cpp ${CMAKE_CURRENT_LIST_DIR}/ControlPeer.h
  ${CMAKE_CURRENT_LIST_DIR}/Form.cpp ${CMAKE_CURRENT_LIST_DIR}/GroupBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Label.cpp ${CMAKE_CURRENT_LIST_DIR}/Edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Button.cpp ${CMAKE_CURRENT_LIST_DIR}/StaticText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComboBox.cpp ${CMAKE_CURRENT_LIST_DIR}/CheckBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListView.cpp ${CMAKE_CURRENT_LIST_DIR}/ImageList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.cpp ${CMAKE_CURRENT_LIST_DIR}/Windows.h)
target_link_libraries(kv_ui_win32 PUBLIC kv_ui comctl32 shell32 gdi32 user32)
# The system version the declarations are of is set in Windows.h.
