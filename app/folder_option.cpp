/*
 * Splits the arguments in one pass into the folder and the rest; the returned pointers still refer
 * to argv's own strings.
 */
#include "app/folder_option.h"

#include <string_view>

std::vector<const char*> TakeFolderOption(int argc, const char* const* argv, std::string* pFolder) {
    constexpr std::string_view kOption = "--dir";
    constexpr std::string_view kOptionWithValue = "--dir=";
    std::vector<const char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i > 0 && arg == kOption) {
            // The ++i consumes the folder, so it is not tested as an option itself: `--dir
            // --dir=x` gives "--dir=x".
            if (i + 1 < argc) {
                *pFolder = argv[++i];
            }
        } else if (i > 0 && arg.starts_with(kOptionWithValue)) {
            *pFolder = arg.substr(kOptionWithValue.size());
        } else {
            rest.push_back(argv[i]);
        }
    }
    return rest;
}
