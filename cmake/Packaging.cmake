# What `cmake --install` puts where (GNU folders below the prefix), and the Debian package
# that `make package` builds from it.
include(GNUInstallDirs)

set(QUORLINK_PACKAGE_CONTACT "MARLOVEX <quorlink@marlovex.example>"
    CACHE STRING "Maintainer of the Debian package: a name and a mail address in angle brackets")

install(TARGETS quorlink quorlink-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/app/quorlink.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/app/images/icon/quorlink.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/app/images/icon/quorlink-48.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME quorlink.png)
# What software centres list; its release is the project's version. The developer is written as
# this release's AppStream reads it: AppStream 1.0 (Debian 13) deprecates <developer_name> for
# <developer>, which AppStream 0.16 (Debian 12) does not know.
find_program(APPSTREAMCLI_COMMAND appstreamcli)
set(appstream_version 1.0)
if(APPSTREAMCLI_COMMAND)
  execute_process(COMMAND ${APPSTREAMCLI_COMMAND} --version OUTPUT_VARIABLE appstream_version
                  ERROR_QUIET)
  string(REGEX MATCH "[0-9]+\\.[0-9]+" appstream_version "${appstream_version}")
endif()
if(appstream_version VERSION_LESS 1.0)
  set(QUORLINK_METAINFO_DEVELOPER "<developer_name>MARLOVEX</developer_name>")
else()
  set(QUORLINK_METAINFO_DEVELOPER
      "<developer id=\"com.marlovex\">\n    <name>MARLOVEX</name>\n  </developer>")
endif()
configure_file(${PROJECT_SOURCE_DIR}/app/com.marlovex.quorlink.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/docs/com.marlovex.quorlink.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/docs/com.marlovex.quorlink.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Man pages and the change log go compressed, as Debian wants them: at the highest level and
# without a name or time stamp in the header, so that the same sources give the same bytes.
find_program(GZIP_COMMAND gzip REQUIRED)
set(QUORLINK_COMPRESSED_DOCS)
function(quorlink_compressed_doc template name)
  configure_file(${template} ${PROJECT_BINARY_DIR}/docs/${name} @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/docs/${name}.gz
    COMMAND ${GZIP_COMMAND} -9 -n -c ${name} > ${name}.gz
    DEPENDS ${PROJECT_BINARY_DIR}/docs/${name}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
  list(APPEND QUORLINK_COMPRESSED_DOCS ${PROJECT_BINARY_DIR}/docs/${name}.gz)
  set(QUORLINK_COMPRESSED_DOCS ${QUORLINK_COMPRESSED_DOCS} PARENT_SCOPE)
endfunction()
quorlink_compressed_doc(${PROJECT_SOURCE_DIR}/app/quorlink.1 quorlink.1)
quorlink_compressed_doc(${PROJECT_SOURCE_DIR}/sim/quorlink-sim.1 quorlink-sim.1)
quorlink_compressed_doc(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in changelog)
add_custom_target(quorlink_docs ALL DEPENDS ${QUORLINK_COMPRESSED_DOCS})

# The change log's newest entry must name the version that is built.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^quorlink \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog.in starts with \"${newest}\": "
                      "add an entry for version ${PROJECT_VERSION} at its top")
endif()

install(FILES ${PROJECT_BINARY_DIR}/docs/quorlink.1.gz ${PROJECT_BINARY_DIR}/docs/quorlink-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian's place for a package's documents is named after the package.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/docs/copyright
               @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/docs/copyright
              ${PROJECT_BINARY_DIR}/docs/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorlink)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR MARLOVEX)
set(CPACK_PACKAGE_CONTACT "${QUORLINK_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "firmware loader for Reference Standards and Signal Generators over RS-232")
# Debian shows the description as it stands: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Quorlink loads new firmware into three-phase power Reference Standards
and Signal Generators over an RS-232 line with YMODEM, identifies the
instrument and backs up its configuration constants into a zip archive.
It runs with a window or unattended from scripts, which read its exit code.
quorlink-sim, a simulated instrument, lets you try the program or a script
without hardware.

Serial ports belong to the group dialout: add every user of the program
to it (adduser <user> dialout) and log in again.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A Wayland session then gets a native window instead of one through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Packing takes the programs as built and never builds them first: the package test packs the
# tree that the suite is testing, which must not change under it (`make package` builds first).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
