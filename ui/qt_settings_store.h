#pragma once
// The remembered port, speed and folder kept with QSettings at the platform's standard place for
// a user's settings (on Linux ~/.config/orvendel/orvendel.conf, group [connection], keys port,
// speed and folder).

#include "dialog/settings_store.h"

class QtSettingsStore : public SettingsStore {
public:
    RememberedSettings Load() const override;
    void Save(const RememberedSettings& settings) override;
};
