# The Windows ZIP: orvendel-serve.exe with the README and the licence, in one folder that runs
# where it is unpacked (everything is linked in statically). `cpack --preset windows-zip`.
install(FILES README.md LICENSE DESTINATION . COMPONENT orvendel-serve)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME orvendel)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME "orvendel-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
# The debugging information stays in the build folder; the program in the ZIP is stripped.
set(CPACK_STRIP_FILES ON)
include(CPack)
