#pragma once
// What the tests of a server on a network line share, natively and under Wine: images full of
// 0xFF, whether a peer listens yet, and the peer programs they need.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/random_image.h"
#include "tests/support/serve_process.h"

// An image of noise where every third byte and one whole sector are 0xFF.
inline std::vector<std::uint8_t> FullOfFF(unsigned seed) {
    std::vector<std::uint8_t> image = RandomImage(seed);
    for (std::size_t i = 0; i < image.size(); i += 3) {
        image[i] = 0xFF;
    }
    std::fill_n(image.begin() + 4096, 256, 0xFF);
    return image;
}

// Whether something listens on the loopback port (read from the kernel's table, so that
// looking does not make a connection).
inline bool Listening(std::uint16_t port) {
    char local[32];
    std::snprintf(local, sizeof local, ":%04X ", port);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        if (line.find(local) != std::string::npos && line.find(" 0A ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A program the test needs: its path, or a failure naming it and its package.
inline std::string Required(const std::string& program, const std::string& package) {
    const std::string path = FindProgram(program);
    if (path.empty()) {
        ADD_FAILURE() << program << " is missing: install the Debian package " << package
                      << " (scripts/install-deps does)";
    }
    return path;
}
