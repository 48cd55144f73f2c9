#pragma once
// A symbolic link that names the pseudo-terminal's far end for as long as the command runs, so
// that scripts can start the program on a fixed path.

#include <string>

class LineLink {
public:
    LineLink() = default;
    LineLink(const LineLink&) = delete;
    LineLink& operator=(const LineLink&) = delete;
    // Removes the link, if it still points where this object made it point.
    ~LineLink();

    // Makes `linkPath` point to `target`. An old symbolic link there is replaced; any other file
    // is left alone and the call fails, saying why in *error.
    bool Create(const std::string& linkPath, const std::string& target, std::string* error);

    // The removal of the destructor, using only calls that are safe in a signal handler.
    void RemoveIfOurs() const noexcept;

private:
    std::string m_linkPath;
    std::string m_target;
};
