#pragma once
// A directory under the system's temporary folder, removed with everything in it.

#include <cstdint>
#include <string>
#include <vector>

class TempDir {
public:
    // Throws when no directory can be made.
    explicit TempDir(const std::string& prefix = "orvendel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string PathOf(const std::string& name) const { return m_path + "/" + name; }
    // Throws when the file cannot be written whole.
    void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    // Empty when the file cannot be read.
    std::vector<std::uint8_t> ReadFile(const std::string& name) const;
    // The name of every entry in it, hidden ones too, sorted by their bytes.
    std::vector<std::string> Names() const;

private:
    std::string m_path;
};
