// A device node's refusal is named by its cause: a process in the node's group, or a node still
// root's alone, meets a device not yet set up; a process outside the group lacks the group.

#include "platform/device_refusal.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kDialout = 20;
constexpr std::uint32_t kUsers = 100;

TEST(DeviceRefusal, NamesTheCauseOfARefusedOpen) {
    const struct {
        const char* name;
        int error;
        DeviceNodeAccess access;
        std::uint32_t code;
    } cases[] = {
        {"in the node's group", EACCES, {kDialout, {kUsers, kDialout}}, kErrorDeviceNotSetUp},
        {"node still root's", EACCES, {0, {kUsers}}, kErrorDeviceNotSetUp},
        {"outside the node's group", EACCES, {kDialout, {kUsers}}, EACCES},
        {"sandbox", EPERM, {kDialout, {kDialout}}, EPERM},
        {"missing", ENOENT, {kDialout, {kDialout}}, kErrorFileNotFound},
        {"taken", EBUSY, {kDialout, {kDialout}}, kErrorAccessDenied},
    };
    for (const auto& c : cases) {
        const DeviceError error = DeviceOpenRefusal(c.error, "open", c.access);
        EXPECT_EQ(error.Code(), c.code) << c.name;
        EXPECT_EQ(error.SystemError(), c.error) << c.name;
        EXPECT_STREQ(error.Call(), "open") << c.name;
    }
}

}  // namespace
