# The resource compiler reads C's preprocessor lines, not C++: the identifiers of
# base/resource.h (`constexpr int NAME = VALUE;`) are written once more as `#define NAME VALUE`
# for the .rc files, so both read the same numbers from one place. IDOK and IDCANCEL, which
# <windows.h> defines already, with the same values, are left to it.
function(orvendel_write_resource_ids source output)
    file(STRINGS ${source} lines REGEX "^constexpr int [A-Z_0-9]+ = [0-9A-Fa-fx]+;$")
    set(text "// Written by the build from ${source}; do not edit.\n")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^constexpr int ([A-Z_0-9]+) = ([0-9A-Fa-fx]+);$" "\\1;\\2" pair
               "${line}")
        list(GET pair 0 name)
        list(GET pair 1 value)
        string(APPEND text "#ifndef ${name}\n#define ${name} ${value}\n#endif\n")
    endforeach()
    file(CONFIGURE OUTPUT ${output} CONTENT "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
