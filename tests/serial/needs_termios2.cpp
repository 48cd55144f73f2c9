// Compiled into each suite whose tests open serial ports: where the terminals lack termios2 (an
// emulated run under qemu-user 7.2), every test of the suite is skipped, saying why.

#include <gtest/gtest.h>

#include <string>

#include "tests/serial/termios2_check.h"

namespace {

class NeedsTermios2 : public testing::Environment {
public:
    void SetUp() override {
        if (const std::string reason = MissingTermios2(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
};

[[maybe_unused]] testing::Environment* const g_needsTermios2 =
    testing::AddGlobalTestEnvironment(new NeedsTermios2);

}  // namespace
