// The remembered port, speed and folder in the registry: what is saved is loaded again whole
// (a folder with letters outside ASCII too), nothing remembered loads as empty, and a value of
// another type than a string counts as not remembered. Each test uses a key of its own under
// HKEY_CURRENT_USER, removed at its end.

#include <gtest/gtest.h>

#include <string>

#include "ui_win32/registry_settings.h"
#include "ui_win32/win32_api.h"

namespace {

const std::wstring kTestKey = L"Software\\Orvendel tests\\registry_settings";

class RegistrySettingsTest : public testing::Test {
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey.c_str()); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey.c_str()); }

    CRegistrySettings m_settings{kTestKey};
};

TEST_F(RegistrySettingsTest, NothingRememberedLoadsEmpty) {
    const RememberedSettings loaded = m_settings.Load();
    EXPECT_EQ(loaded.strPort, "");
    EXPECT_EQ(loaded.strSpeed, "");
    EXPECT_EQ(loaded.strFolder, "");
}

TEST_F(RegistrySettingsTest, WhatIsSavedLoadsWholeAndTheLastSaveWins) {
    m_settings.Save({"2", "9600", "C:\\Old"});
    const RememberedSettings saved{"listen://0.0.0.0:6502?telnet", "256000",
                                   "C:\\Disk images\\\u00c9t\u00e9 \u65e5\u672c"};
    m_settings.Save(saved);

    // A new object reads the registry, not what the first one holds.
    const RememberedSettings loaded = CRegistrySettings(kTestKey).Load();
    EXPECT_EQ(loaded.strPort, saved.strPort);
    EXPECT_EQ(loaded.strSpeed, saved.strSpeed);
    EXPECT_EQ(loaded.strFolder, saved.strFolder);
}

TEST_F(RegistrySettingsTest, AValueThatIsNoStringIsNotRemembered) {
    m_settings.Save({"3", "19200", "C:\\Images"});
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kTestKey.c_str(), 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    const DWORD number = 4800;
    RegSetValueExW(key, L"Speed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
    RegCloseKey(key);

    const RememberedSettings loaded = m_settings.Load();
    EXPECT_EQ(loaded.strPort, "3");
    EXPECT_EQ(loaded.strSpeed, "");
    EXPECT_EQ(loaded.strFolder, "C:\\Images");
}

}  // namespace
