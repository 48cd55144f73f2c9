#pragma once
// What a Windows program under Wine needs of the Linux side: its view of a path, and a COM port
// whose device is a link that is pointed at a new pseudo-terminal for each run.

#include <filesystem>
#include <string>

// The path as Windows programs under Wine see it: the Linux root is drive Z:.
inline std::string WindowsPath(std::string path) {
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return "Z:" + path;
}

// Points the link at the target, replaced in one step as a udev link is.
inline void PointLink(const std::string& link, const std::string& target) {
    const std::string next = link + ".next";
    std::filesystem::create_symlink(target, next);
    std::filesystem::rename(next, link);
}
