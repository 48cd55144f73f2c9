/*
 * Makes a uniquely named directory, reads, writes and lists entries directly inside it, and
 * removes the whole tree on destruction.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir(const std::string& prefix) {
    // mkdtemp replaces the six X's in place, so `pattern` holds the real name afterwards.
    std::string pattern = std::filesystem::temp_directory_path() / (prefix + "-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // Passing an error code keeps remove_all from reporting a failure by an exception, which would
    // end the program if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TempDir::WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
        throw std::runtime_error("cannot write " + PathOf(name));
    }
}

std::vector<std::uint8_t> TempDir::ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    // A stream that failed to open equals the end iterator at once, which gives the empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order.
    std::sort(names.begin(), names.end());
    return names;
}
