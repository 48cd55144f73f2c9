# The Debian package: `cpack -G DEB` (or `cpack --preset deb`) in a build folder packs what the
# install rules put in place (the window, orvendel-serve and its service unit, the emulator
# command, the desktop entry and the icons) into orvendel_<version>_amd64.deb. The runtime
# dependencies come from dpkg-shlibdeps (dpkg-dev). Include this from the top CMakeLists.txt,
# after every folder has added its install rules.
include(GNUInstallDirs)

set(ORVENDEL_MAINTAINER "Orvendel developers <orvendel@users.noreply.example>")
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/orvendel)

# Debian wants a copyright file and a compressed changelog in the package's documentation; a
# package without a Debian revision is native, and its changelog is plain changelog.gz.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)
execute_process(COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/packaging/changelog
                COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvendel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ORVENDEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serves 140K disk images over RS-232 to a vintage computer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Orvendel lists a folder of 143,360-byte disk images to a vintage 8-bit
computer over a serial line and sends or receives whole images on its request.
It comes as a window (orvendel), as a headless server with a systemd unit
(orvendel-serve) and with an emulator of the remote machine's client for
trying it without one (orvendel-remote).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform plugins, which the
# window loads at start, are named by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
