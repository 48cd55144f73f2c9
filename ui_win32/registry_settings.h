#pragma once
// The window's remembered port, speed and folder in the registry, under
// HKEY_CURRENT_USER\Software\Orvendel: string values Port, Speed and Folder, as the user last
// connected with them (the folder as a path).

#include <string>
#include <utility>

#include "dialog/settings_store.h"

class CRegistrySettings : public SettingsStore {
public:
    // Tests name a key of their own; the program uses the default.
    explicit CRegistrySettings(std::wstring keyPath = L"Software\\Orvendel")
        : m_keyPath(std::move(keyPath)) {}

    RememberedSettings Load() const override;
    void Save(const RememberedSettings& settings) override;

private:
    std::wstring m_keyPath;
};
