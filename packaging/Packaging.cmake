# Installing on Linux: documentation, the uninstall target, and the Debian
# package through CPack (scripts/package-deb.sh builds it in one command).
if(NOT UNIX OR APPLE)
  return()
endif()

set(kelvane_gzip ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/Gzip.cmake)
set(kelvane_pack_dir ${PROJECT_BINARY_DIR}/packaging)

# man pages and the changelog, compressed.
function(kelvane_gzipped source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${output}
      -P ${PROJECT_SOURCE_DIR}/packaging/Gzip.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/packaging/Gzip.cmake VERBATIM)
endfunction()

kelvane_gzipped(${PROJECT_SOURCE_DIR}/app/man/kelvane-report.1 ${kelvane_pack_dir}/kelvane-report.1.gz)
kelvane_gzipped(${PROJECT_SOURCE_DIR}/packaging/changelog ${kelvane_pack_dir}/changelog.gz)
set(kelvane_packed ${kelvane_pack_dir}/kelvane-report.1.gz ${kelvane_pack_dir}/changelog.gz)
install(FILES ${kelvane_pack_dir}/kelvane-report.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET kelvane)
  kelvane_gzipped(${PROJECT_SOURCE_DIR}/app/man/kelvane.1 ${kelvane_pack_dir}/kelvane.1.gz)
  list(APPEND kelvane_packed ${kelvane_pack_dir}/kelvane.1.gz)
  install(FILES ${kelvane_pack_dir}/kelvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
add_custom_target(kelvane-packed-docs ALL DEPENDS ${kelvane_packed})
# Debian names the folder after the package.
set(kelvane_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kelvane)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${kelvane_pack_dir}/changelog.gz
  DESTINATION ${kelvane_doc_dir})

# Prometheus: the service and timer that write the metrics for node_exporter's
# textfile collector (installed, not enabled), and example alerting rules.
# Debian 12 keeps a package's units in /lib/systemd/system.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(KELVANE_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Where the systemd units go")
else()
  set(KELVANE_SYSTEMD_UNIT_DIR lib/systemd/system CACHE PATH "Where the systemd units go")
endif()
set(KELVANE_REPORT_PATH ${CMAKE_INSTALL_FULL_BINDIR}/kelvane-report)
configure_file(${PROJECT_SOURCE_DIR}/packaging/kelvane-prometheus.service.in
  ${kelvane_pack_dir}/kelvane-prometheus.service @ONLY)
install(FILES ${kelvane_pack_dir}/kelvane-prometheus.service
  ${PROJECT_SOURCE_DIR}/packaging/kelvane-prometheus.timer DESTINATION ${KELVANE_SYSTEMD_UNIT_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/prometheus-alerts.yml DESTINATION ${kelvane_doc_dir})

# cmake --build BUILD --target uninstall: takes back the last cmake --install.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} "-DKELVANE_OWN_DIRS=${CMAKE_INSTALL_PREFIX}/${kelvane_doc_dir}"
    -P ${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)

# ---- The Debian package ----------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kelvane maintainers <maintainers@kelvane.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "watch the temperature and SMART attributes of the disk drives")
# The synopsis comes from the summary above; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Kelvane lists the machine's physical disk drives and shows the picked drive's
identity, geometry and SMART attribute table with a plain-language
description of each attribute, reads it again every 30 seconds and shows the
drive temperature in the notification area. kelvane-report prints the same
as text, JSON or Prometheus metrics for scripts and monitoring. Kelvane only
ever reads from a drive.")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kelvane.example.org/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the libraries; Qt's X11 platform plugin (libqxcb) ships
# in libqt6gui6, which kelvane links, the Wayland one in qt6-wayland. pkexec
# runs the menu's "Run as administrator".
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
