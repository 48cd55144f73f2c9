// The line the window starts with when its command line names one by the network options: the
// listening line's name as orvendel-serve makes it, or the serial server's URL, over what is
// remembered and over a port number.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup_settings.h"

namespace {

class RememberedPortTwo : public SettingsStore {
public:
    RememberedSettings Load() const override { return {"2", "9600", ""}; }
    void Save(const RememberedSettings&) override {}
};

std::string StartPort(std::vector<const char*> args) {
    args.insert(args.begin(), "orvendel");
    return ReadStartupSettings(static_cast<int>(args.size()), args.data(), RememberedPortTwo())
        .strPort;
}

TEST(StartupLine, NetworkOptionsNameThePortBoxsLine) {
    EXPECT_EQ(StartPort({}), "2");
    EXPECT_EQ(StartPort({"3"}), "3");
    EXPECT_EQ(StartPort({"--port", "socket://host:4001"}), "socket://host:4001");
    EXPECT_EQ(StartPort({"3", "--listen", "6502"}), "listen://127.0.0.1:6502");
    EXPECT_EQ(StartPort({"--listen=0.0.0.0:6502", "--telnet", "--allow", "192.168.1.0/24"}),
              "listen://0.0.0.0:6502?telnet&allow=192.168.1.0/24");
    EXPECT_EQ(StartPort({"--dir", "/srv", "--telnet"}), "2") << "options that do not fit";
}

}  // namespace
