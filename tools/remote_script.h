#pragma once
// The command line of orvendel-remote: options, then the steps to run in order.

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct RemoteStep {
    enum class Kind { kWait, kList, kFetch, kSend };
    Kind kind = Kind::kList;
    std::string imageName;  // fetch and send: the name on the program's side
    std::string localPath;  // fetch: the file to create; send: the file to send
};

struct RemoteScript {
    bool help = false;
    std::string device;  // empty: a new pseudo-terminal
    std::string link;    // empty: no symbolic link to the pseudo-terminal
    int rate = 0;        // bits per second; 0: no pacing
    std::chrono::milliseconds timeout{5000};
    std::chrono::seconds waitLimit{300};
    // fetch: sectors (track × 16 + sector) whose first packet is answered with NAK, so that it
    // comes again; send: sectors whose first packet goes out damaged, to be refused with NAK.
    std::vector<int> nakSectors;
    std::vector<int> damagedSectors;
    std::vector<RemoteStep> steps;
};

// The longest name the program reads after 'R' or 'S'.
inline constexpr std::size_t kMaxImageNameBytes = 14;

// Reads the arguments (without the program name). False with a message in *error when they do
// not make a script.
bool ParseRemoteScript(std::span<const std::string_view> args, RemoteScript* script,
                       std::string* error);

// The --help text.
std::string RemoteUsage();
