/*
 * Strips at most one mark per argument, so "--x" arrives as "-x" and "-" as an empty flag.
 */
#include "app/command_line_info.h"

void ParseCommandLine(int argc, const char* const* argv, CCommandLineInfo& rInfo) {
    for (int i = 1; i < argc; ++i) {
        const char* pszParam = argv[i];
        const bool bFlag = pszParam[0] == '-' || pszParam[0] == '/';
        if (bFlag) {
            ++pszParam;
        }
        rInfo.ParseParam(pszParam, bFlag, i == argc - 1);
    }
}
