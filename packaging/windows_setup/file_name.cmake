# Read by cpack for each package it makes: the installer is named ...-win64-setup.exe, beside the
# ZIP's ...-win64.zip.
if(CPACK_GENERATOR MATCHES "^NSIS")
    set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
