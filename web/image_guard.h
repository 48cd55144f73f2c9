#pragma once
// The folder as the engine sees it, guarding the image that a running send reads: the page may
// not remove it meanwhile. The engine's opening and the page's removal take one lock, so a
// removal comes either before the opening (which then finds no file) or after the send.

#include <mutex>
#include <string>
#include <vector>

#include "platform/working_directory.h"

class CImageGuard : public WorkingDirectory {
public:
    enum class RemoveResult { kRemoved, kInUse, kMissing, kNotAFile, kFailed };

    // `inner` and `path` name the same folder; `inner` must outlive the guard.
    CImageGuard(WorkingDirectory& inner, std::string path)
        : m_inner(inner), m_path(std::move(path)) {}

    // The send's file is the one in use from its opening on.
    CImageFile OpenForReading(const std::string& name) override;
    // Opens the file as the send would, without putting it in use: for a download.
    CImageFile OpenToCopy(const std::string& name) { return m_inner.OpenForReading(name); }
    // The job that used it has ended.
    void EndUse();
    // Removes the regular file (or link) of exactly that name, unless a send uses it.
    RemoveResult Remove(const std::string& name);

    std::string FullPath() override { return m_inner.FullPath(); }
    std::vector<std::string> Entries() override { return m_inner.Entries(); }
    std::string CompleteName(const std::string& prefix) override {
        return m_inner.CompleteName(prefix);
    }
    bool Exists(const std::string& name) override { return m_inner.Exists(name); }
    CreateResult CreateExclusive(const std::string& name, CImageFile* file) override {
        return m_inner.CreateExclusive(name, file);
    }
    bool Publish(const std::string& name, CImageFile* file) override {
        return m_inner.Publish(name, file);
    }
    void Discard(const std::string& name, CImageFile* file) override {
        m_inner.Discard(name, file);
    }

private:
    WorkingDirectory& m_inner;
    const std::string m_path;
    std::mutex m_mutex;
    // The name the send asked for; empty when none runs. It matches an entry ignoring case.
    std::string m_inUse;
};
