#pragma once
// The settings the window starts with: the port number, the line speed and the folder to serve.
// Of the command line's numbers, one below 10 is a port, anything else a speed; the later
// argument wins. Texts are kept as typed numbers are printed, unvalidated: the window turns them
// into a port and a supported rate.

#include <string>

#include "app/command_line_info.h"

class CPortCommandLineInfo : public CCommandLineInfo {
public:
    ~CPortCommandLineInfo() override = default;
    void ParseParam(const char* pszParam, bool bFlag, bool bLast) override;

    std::string m_strPort = "1";
    std::string m_strSpeed = "19200";
    // The folder to serve; empty for the process's current directory. Set by the folder option
    // (folder_option.h), never by ParseParam.
    std::string m_strFolder;
};
