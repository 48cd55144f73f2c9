# Release builds on Linux take Debian's hardening flags from dpkg-buildflags (package dpkg-dev):
# fortified functions, the stack protector, a read-only relocation table bound at start (relro,
# now); the compiler builds position-independent programs by default. Sanitizer and fuzz builds
# keep their own flags. Include this from the top CMakeLists.txt before any target is added.
set(release_types Release RelWithDebInfo MinSizeRel)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_BUILD_TYPE IN_LIST release_types
   AND NOT ORVENDEL_SANITIZE AND NOT ORVENDEL_BUILD_FUZZ)
    set(hardening_default ON)
else()
    set(hardening_default OFF)
endif()
option(ORVENDEL_HARDENING "Build with the flags of dpkg-buildflags (hardening=+all)"
       ${hardening_default})

if(ORVENDEL_HARDENING)
    find_program(DPKG_BUILDFLAGS dpkg-buildflags)
    if(NOT DPKG_BUILDFLAGS)
        message(FATAL_ERROR "A release build takes its hardening flags from dpkg-buildflags, "
                            "which package dpkg-dev brings; install it or configure with "
                            "-DORVENDEL_HARDENING=OFF")
    endif()
    # Run in the source folder, so that the file prefix map writes its paths relative to it.
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags_${kind} UNIX_COMMAND "${flags}")
    endforeach()
    add_compile_options(${flags_CPPFLAGS} ${flags_CXXFLAGS})
    add_link_options(${flags_LDFLAGS})
endif()
