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
# The manifest carries the project's version, as the version resource does.
set(KELVANE_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/kelvane.manifest)
configure_file(win32/kelvane.manifest.in ${KELVANE_MANIFEST} @ONLY)
configure_file(win32/kelvane.rc.in ${CMAKE_CURRENT_BINARY_DIR}/kelvane.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/kelvane.rc PROPERTIES
  OBJECT_DEPENDS "${KELVANE_ICO};${KELVANE_MANIFEST}")

add_executable(kelvane WIN32 win32/main.cpp win32/Terminate.cpp ${CMAKE_CURRENT_BINARY_DIR}/kelvane.rc)
target_link_libraries(kelvane PRIVATE kv_app kv_ui_win32 kv_device_default)
target_link_options(kelvane PRIVATE -municode -static -static-libgcc -static-libstdc++
  $<$<CONFIG:Release,MinSizeRel>:-s>)
set_target_properties(kelvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
install(TARGETS kelvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The Windows download: both programs (stripped), the licence and a short
# readme, in a folder of the same name inside the zip:
#   cmake --build <build folder> --target windows-zip
#   -> <build folder>/kelvane-<version>-windows-x64.zip
set(KELVANE_ZIP_NAME kelvane-${PROJECT_VERSION}-windows-x64)
set(KELVANE_ZIP ${PROJECT_BINARY_DIR}/${KELVANE_ZIP_NAME}.zip)
set(kelvane_zip_stage ${CMAKE_CURRENT_BINARY_DIR}/zip)
# Texts with Windows line ends, for Notepad.
configure_file(win32/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/zip-README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/zip-LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
if(CMAKE_STRIP)
  set(kelvane_zip_copy ${CMAKE_STRIP} -o)
else()
  set(kelvane_zip_copy ${CMAKE_COMMAND} -E copy)
endif()
set(kelvane_zip_dir ${kelvane_zip_stage}/${KELVANE_ZIP_NAME})
add_custom_command(OUTPUT ${KELVANE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${kelvane_zip_stage} ${KELVANE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kelvane_zip_dir}
  COMMAND ${kelvane_zip_copy} ${kelvane_zip_dir}/kelvane.exe $<TARGET_FILE:kelvane>
  COMMAND ${kelvane_zip_copy} ${kelvane_zip_dir}/kelvane-report.exe $<TARGET_FILE:kelvane-report>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/zip-README.txt ${kelvane_zip_dir}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/zip-LICENSE.txt ${kelvane_zip_dir}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${kelvane_zip_stage}
    ${CMAKE_COMMAND} -E tar cf ${KELVANE_ZIP} --format=zip ${KELVANE_ZIP_NAME}
  DEPENDS kelvane kelvane-report ${CMAKE_CURRENT_BINARY_DIR}/zip-README.txt
    ${CMAKE_CURRENT_BINARY_DIR}/zip-LICENSE.txt
  COMMENT "Packing ${KELVANE_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(windows-zip ALL DEPENDS ${KELVANE_ZIP})
set_target_properties(windows-zip PROPERTIES KELVANE_ZIP_FILE ${KELVANE_ZIP})
