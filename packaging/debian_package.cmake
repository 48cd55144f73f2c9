# The Debian packages, both from one `cpack -G DEB` (or `cpack --preset deb`) in a build folder:
#   orvendel-serve_<version>_<arch>.deb  orvendel-serve, orvendel-remote, the service unit, its
#                                        defaults file, their manual pages and bash completion;
#   orvendel_<version>_<arch>.deb        the window with its desktop entry, icons, metainfo and
#                                        manual page (not in builds without the window).
# Each installs alone; the runtime dependencies come from dpkg-shlibdeps (dpkg-dev). Include this
# from the top CMakeLists.txt on Linux, after every folder has added its install rules.
include(GNUInstallDirs)

set(ORVENDEL_MAINTAINER "Orvendel developers <orvendel@users.noreply.example>")
set(packages orvendel-serve)
if(ORVENDEL_BUILD_UI)
    list(APPEND packages orvendel)
endif()

# Debian wants a copyright file and a compressed changelog in each package's documentation; a
# package without a Debian revision is native, and its changelog is plain changelog.gz.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)
execute_process(COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/packaging/changelog
                COMMAND_ERROR_IS_FATAL ANY)
foreach(package IN LISTS packages)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                  ${PROJECT_SOURCE_DIR}/README.md
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
    # The pages the README links to, beside it, so that its links hold in the package too.
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${packages})
set(CPACK_PACKAGE_NAME orvendel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ORVENDEL_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's architecture is the one the compiler builds for (a cross build's too).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()

set(CPACK_DEBIAN_ORVENDEL-SERVE_PACKAGE_NAME orvendel-serve)
set(CPACK_COMPONENT_ORVENDEL-SERVE_DESCRIPTION
    "serve disk images to a vintage computer over a serial line, headless
orvendel-serve lists a folder of 143,360-byte disk images to a vintage 8-bit
computer over a serial line and sends or receives whole images on its request.
It needs no display: it runs from the command line or as a systemd service,
one instance per serial device (orvendel-serve@ttyUSB0).
.
orvendel-remote plays the vintage machine's client, for trying the server
without one.")
set(CPACK_DEBIAN_ORVENDEL-SERVE_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/orvendel-serve/postinst
    ${CMAKE_CURRENT_LIST_DIR}/orvendel-serve/postrm
    ${CMAKE_CURRENT_LIST_DIR}/orvendel-serve/conffiles)

set(CPACK_DEBIAN_ORVENDEL_PACKAGE_NAME orvendel)
set(CPACK_COMPONENT_ORVENDEL_DESCRIPTION
    "serve disk images to a vintage computer over a serial line, in a window
Orvendel lists a folder of 143,360-byte disk images to a vintage 8-bit
computer over a serial line and sends or receives whole images on its request.
One small window shows the port, the speed, Connect and Disconnect, a status
line and progress bars.
.
For a machine without a display, install orvendel-serve instead.")
# Qt's platform plugins, which the window loads at start, are named by hand.
set(CPACK_DEBIAN_ORVENDEL_PACKAGE_DEPENDS qt6-qpa-plugins)

set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
