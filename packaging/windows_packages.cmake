# The Windows packages, both from one windows build and the same install rules:
#   orvendel-<version>-win64.zip        one folder that runs where it is unpacked (everything is
#                                       linked in statically): `cpack --preset windows-zip`;
#   orvendel-<version>-win64-setup.exe  an installer for Program Files with a Start menu entry and
#                                       an uninstaller (NSIS, Debian's nsis): `cpack --preset
#                                       windows-setup`; its script is windows_setup/NSIS.template.in.
# Include this from the top CMakeLists.txt on Windows, after every folder has added its install
# rules: each program installs itself into the package's one folder (DESTINATION .).
install(FILES README.md LICENSE DESTINATION . COMPONENT orvendel-serve)
install(DIRECTORY docs DESTINATION . COMPONENT orvendel-serve)

set(CPACK_GENERATOR ZIP NSIS64)
set(CPACK_PACKAGE_NAME orvendel)
set(CPACK_PACKAGE_VENDOR "The Orvendel developers")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME "orvendel-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# Every component in each package: what the install rules name is what a user gets.
set(CPACK_MONOLITHIC_INSTALL ON)
# The debugging information stays in the build folder; the programs packed are stripped.
set(CPACK_STRIP_FILES ON)

# The installer: the project's own NSIS script (found on CPACK_MODULE_PATH) installs into
# Program Files\Orvendel and registers the uninstaller under the key Orvendel.
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows_setup)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/windows_setup/file_name.cmake)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Orvendel)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Orvendel)
set(CPACK_NSIS_DISPLAY_NAME Orvendel)
set(CPACK_NSIS_PACKAGE_NAME Orvendel)
# Windows shows the installer's version as four numbers.
set(version_numbers ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
foreach(part PATCH TWEAK)
    if(PROJECT_VERSION_${part} STREQUAL "")
        string(APPEND version_numbers .0)
    else()
        string(APPEND version_numbers .${PROJECT_VERSION_${part}})
    endif()
endforeach()
set(CPACK_NSIS_DEFINES "!define VERSION_NUMBERS ${version_numbers}\n")
# The window gets the Start menu entry and lends its icon to Apps & features; the installer shows
# the project's icon. Builds without them install orvendel-serve.exe alone.
if(TARGET orvendel)
    string(APPEND CPACK_NSIS_DEFINES "!define WINDOW_PROGRAM orvendel${CMAKE_EXECUTABLE_SUFFIX}\n")
endif()
set(icon ${PROJECT_SOURCE_DIR}/ui/icons/orvendel.ico)
if(EXISTS ${icon})
    set(CPACK_NSIS_MUI_ICON ${icon})
    set(CPACK_NSIS_MUI_UNIICON ${icon})
endif()
include(CPack)
