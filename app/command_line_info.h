#pragma once
// The program's command-line record and the walk over the arguments that fills it.

#include <string>

class CCommandLineInfo {
public:
    virtual ~CCommandLineInfo() = default;
    // Called once per argument, in order. pszParam is the argument without its flag mark;
    // bFlag tells whether a leading '-' or '/' was removed; bLast marks the final argument.
    virtual void ParseParam(const char* pszParam, bool bFlag, bool bLast) = 0;
};

// Hands every argument after the program's name to rInfo.ParseParam, one leading '-' or '/'
// removed (the argument then counts as a flag).
void ParseCommandLine(int argc, const char* const* argv, CCommandLineInfo& rInfo);
