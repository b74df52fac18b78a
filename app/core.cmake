# The main window's logic and the program entry (portable).
add_library(kv_app STATIC HDUnit.cpp HDUnit.h Kelvane.cpp Kelvane.h)
target_include_directories(kv_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kv_app PUBLIC kv_disk kv_ui kv_icons kv_device)

# The console report: the window's logic on the headless backend, reading the
# machine's drives through the Linux or the Windows backend (or simulated ones,
# for tests).
add_library(kv_report STATIC report/Report.cpp report/Report.h report/Prometheus.cpp
  report/Prometheus.h report/AtomicFile.cpp report/AtomicFile.h)
target_link_libraries(kv_report PUBLIC kv_app)
add_executable(kelvane-report report/ReportMain.cpp)
target_link_libraries(kelvane-report PRIVATE kv_report kv_device_sim kv_device_default)
target_compile_definitions(kelvane-report PRIVATE KELVANE_VERSION="${PROJECT_VERSION}")
install(TARGETS kelvane-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
