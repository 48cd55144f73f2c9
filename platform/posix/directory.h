#pragma once
// The working directory on a POSIX file system. By default the process's current directory;
// tests point it at a directory of their own.

#include <string>
#include <utility>
#include <vector>

#include "platform/posix/file_descriptor.h"
#include "platform/working_directory.h"

class CPosixDirectory : public WorkingDirectory {
public:
    explicit CPosixDirectory(std::string path = ".") : m_path(std::move(path)) {}

    std::string FullPath() override;
    std::vector<std::string> Entries() override;
    CImageFile OpenForReading(const std::string& name) override;
    std::string CompleteName(const std::string& prefix) override;
    bool Exists(const std::string& name) override;
    CreateResult CreateExclusive(const std::string& name, CImageFile* file) override;
    bool Publish(const std::string& name, CImageFile* file) override;
    void Discard(const std::string& name, CImageFile* file) override;

    // A name may only name an entry of this directory: not empty, without '/', and not the
    // hidden name of a receive.
    static bool IsPlainName(const std::string& name);

private:
    CFileDescriptor OpenDirectory() const;
    // Every entry, the hidden files of receives too, in listing order.
    std::vector<std::string> AllEntries() const;
    // The name of the entry to open for a name from the line; empty when none matches.
    std::string ResolveName(const CFileDescriptor& directory, const std::string& name);

    std::string m_path;
};
