# What `cmake --install` puts where (GNU folders below the prefix), and the Debian package
# that `make package` builds from it.
include(GNUInstallDirs)

install(TARGETS quorlink quorlink-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/app/quorlink.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/app/images/icon/quorlink.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/app/images/icon/quorlink-48.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME quorlink.png)
configure_file(${PROJECT_SOURCE_DIR}/app/quorlink.1 ${PROJECT_BINARY_DIR}/quorlink.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorlink.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian's place for a package's documents is named after the package.
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorlink)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR MARLOVEX)
set(CPACK_PACKAGE_CONTACT "MARLOVEX")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "firmware loader for Reference Standards and Signal Generators over RS-232")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorlink loads new firmware into three-phase power Reference Standards and Signal
Generators over an RS-232 line with YMODEM, identifies the instrument and backs up its
configuration constants into a zip archive. It runs with a window or unattended from
scripts, which read its exit code.

Serial ports belong to the group dialout: add every user of the program to it
(adduser <user> dialout) and log in again.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
