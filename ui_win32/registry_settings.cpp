/*
 * Loads and saves three string values under one key of the current user, converting between the
 * program's UTF-8 and the registry's UTF-16. Each value is read on its own, so a missing one comes
 * back empty without affecting the others.
 */
#include "ui_win32/registry_settings.h"

#include "platform/win32/text.h"
#include "ui_win32/win32_api.h"

namespace {

constexpr const wchar_t* kPortValue = L"Port";
constexpr const wchar_t* kSpeedValue = L"Speed";
constexpr const wchar_t* kFolderValue = L"Folder";

// A string value of the key, as UTF-8; empty when it is missing or not a string.
std::string ReadValue(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and asks only for the type and the size in bytes.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    // A registry string may be stored without its terminator, so one more character is added.
    // "115200" stored with its terminator takes 14 bytes, giving 7 + 1 = 8 characters, which the
    // resize below cuts to 6.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    // Now the room in the buffer, in bytes. Should the value have outgrown it since the first
    // call, the second call fails and the result is empty.
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    value.resize(wcsnlen(value.c_str(), value.size()));
    return WideToUtf8(value);
}

void WriteValue(HKEY key, const wchar_t* name, const std::string& text) {
    const std::wstring value = Utf8ToWide(text);
    // The size is in bytes and must include the terminator: "3" is written as (1 + 1) * 2 = 4
    // bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

RememberedSettings CRegistrySettings::Load() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, m_keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return {};
    }
    RememberedSettings settings{ReadValue(key, kPortValue), ReadValue(key, kSpeedValue),
                                ReadValue(key, kFolderValue)};
    RegCloseKey(key);
    return settings;
}

// Nothing to tell the user when the registry refuses: the next start begins with the defaults.
void CRegistrySettings::Save(const RememberedSettings& settings) {
    HKEY key = nullptr;
    // Opens the key or creates it when it is missing, so the first save needs no preparation.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, m_keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    WriteValue(key, kPortValue, settings.strPort);
    WriteValue(key, kSpeedValue, settings.strSpeed);
    WriteValue(key, kFolderValue, settings.strFolder);
    RegCloseKey(key);
}
