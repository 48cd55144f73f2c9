#pragma once
// The directory the remote machine works in: its full path, its entries, and the opening and
// creating of image files by a name from the line. A name from the line names an entry of this
// directory and nothing else, and matches an entry ignoring ASCII case.

#include <memory>
#include <string>
#include <vector>

#include "platform/image_file.h"

class WorkingDirectory {
public:
    enum class CreateResult { kCreated, kExists, kFailed };

    virtual ~WorkingDirectory() = default;

    // The directory's full path; empty when it cannot be had.
    virtual std::string FullPath() = 0;

    // Every entry's name, exactly as the file system gives it: "." and ".." first, the rest
    // in name order ignoring ASCII case; the hidden files of receives are left out. Empty when
    // the directory cannot be read.
    virtual std::vector<std::string> Entries() = 0;

    // Opens the regular file of that name for reading: the entry of exactly that name when
    // there is one, else the first entry that matches ignoring case. Not open on failure.
    virtual CImageFile OpenForReading(const std::string& name) = 0;

    // The whole name of the file that a name cut short stands for: when no entry matches the
    // name whole (ignoring case), the one regular file whose name begins with it, ignoring
    // case. Empty when an entry matches whole, when no regular file begins with the name, or
    // when several do: the caller never has to guess between files.
    virtual std::string CompleteName(const std::string& prefix) = 0;

    // True when an entry matches the name ignoring case (a dangling link counts).
    virtual bool Exists(const std::string& name) = 0;

    // Creates the file for a new image of that name. It is written under a hidden name, which
    // holds the name for it across processes, until Publish or Discard: the name itself appears
    // only once the image is complete. kExists when an entry matches the name ignoring case, or
    // another receive holds it. Never replaces an entry or follows a link.
    virtual CreateResult CreateExclusive(const std::string& name, CImageFile* file) = 0;

    // Closes the file made by CreateExclusive and gives it the name, unless an entry of that
    // name (in any case) has appeared meanwhile. False when that failed: the file is then
    // removed, and nothing is left under either name.
    virtual bool Publish(const std::string& name, CImageFile* file) = 0;

    // Closes the file made by CreateExclusive and removes it.
    virtual void Discard(const std::string& name, CImageFile* file) = 0;
};

// The directory at that path on this system; "." is the process's current directory.
std::unique_ptr<WorkingDirectory> MakeSystemDirectory(const std::string& path = ".");
