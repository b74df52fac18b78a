# kelvane.exe: the window on real Win32 controls and the machine's drives. A
# GUI program (wWinMain), linked statically so that it needs system DLLs only.
enable_language(RC)

# The main icon, written at build time from the application icon (through the
# cross-compiling emulator when the build is one).
set(KELVANE_ICO ${CMAKE_CURRENT_BINARY_DIR}/kelvane.ico)
add_custom_command(OUTPUT ${KELVANE_ICO}
  COMMAND kelvane-icons --ico ${KELVANE_ICO}
  DEPENDS kelvane-icons
  COMMENT "Writing the main icon")
set(KELVANE_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/win32/kelvane.manifest)
configure_file(win32/kelvane.rc.in ${CMAKE_CURRENT_BINARY_DIR}/kelvane.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/kelvane.rc PROPERTIES
  OBJECT_DEPENDS "${KELVANE_ICO};${KELVANE_MANIFEST}")

add_executable(kelvane WIN32 win32/main.cpp ${CMAKE_CURRENT_BINARY_DIR}/kelvane.rc)
target_link_libraries(kelvane PRIVATE kv_app kv_ui_win32 kv_device_win32)
target_link_options(kelvane PRIVATE -municode -static -static-libgcc -static-libstdc++
  $<$<CONFIG:Release,MinSizeRel>:-s>)
set_target_properties(kelvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
install(TARGETS kelvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
