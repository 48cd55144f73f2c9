# Gives a Windows program the project's icon and a version resource from project(VERSION), both
# written from packaging/windows_program.rc.in:
#   orvendel_windows_program(TARGET "What the program is")
function(orvendel_windows_program target description)
    set(ORVENDEL_PROGRAM_NAME ${target})
    set(ORVENDEL_PROGRAM_DESCRIPTION "${description}")
    set(ORVENDEL_ICON ${PROJECT_SOURCE_DIR}/ui/icons/orvendel.ico)
    # A version without its third part (1.22) counts it as 0.
    set(ORVENDEL_VERSION_MINOR 0${PROJECT_VERSION_MINOR})
    set(ORVENDEL_VERSION_PATCH 0${PROJECT_VERSION_PATCH})
    math(EXPR ORVENDEL_VERSION_MINOR ${ORVENDEL_VERSION_MINOR})
    math(EXPR ORVENDEL_VERSION_PATCH ${ORVENDEL_VERSION_PATCH})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_program.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows_program.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${ORVENDEL_ICON})
endfunction()
