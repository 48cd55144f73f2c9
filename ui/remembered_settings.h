#pragma once
// The port, speed and folder the window last connected with, kept between runs with QSettings at
// the platform's standard place for a user's settings (on Linux
// ~/.config/orvendel/orvendel.conf, group [connection], keys port, speed and folder).

#include <QString>

struct RememberedSettings {
    // Each empty when nothing is remembered.
    QString strPort;
    QString strSpeed;
    QString strFolder;
};

RememberedSettings LoadRememberedSettings();
void SaveRememberedSettings(const RememberedSettings& settings);
