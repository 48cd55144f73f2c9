#pragma once
// The working directory on a Windows file system. Names are UTF-8 inside the program and UTF-16
// at the system calls. By default the process's current directory; tests point it at their own.

#include <string>
#include <utility>
#include <vector>

#include "platform/working_directory.h"

class CWin32Directory : public WorkingDirectory {
public:
    explicit CWin32Directory(std::string path = ".") : m_path(std::move(path)) {}

    std::string FullPath() override;
    std::vector<std::string> Entries() override;
    CImageFile OpenForReading(const std::string& name) override;
    std::string CompleteName(const std::string& prefix) override;
    bool Exists(const std::string& name) override;
    CreateResult CreateExclusive(const std::string& name, CImageFile* file) override;
    bool Publish(const std::string& name, CImageFile* file) override;
    void Discard(const std::string& name, CImageFile* file) override;

    // A name may only name a file of this directory: not empty, no '\' or '/', no ':' (a drive
    // or an alternate data stream), no character Windows refuses in names, no device name such
    // as CON, NUL, COM1 or LPT1, with or without an extension, and not the hidden name of a
    // receive.
    static bool IsPlainName(const std::string& name);

private:
    // The entry's path as the system calls take it.
    std::wstring PathOf(const std::string& entry) const;
    // The name of the entry to open for a name from the line; empty when none matches.
    std::string ResolveName(const std::string& name);

    std::string m_path;
};
