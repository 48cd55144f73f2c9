/*
 * Loads and saves the port, speed and folder as QString values, under the same organization,
 * application and keys as ui/qt_settings_store.cpp, so both work on the same stored entries.
 */
#include "ui/remembered_settings.h"

#include <QSettings>

namespace {

QSettings OpenSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("orvendel"),
                     QStringLiteral("orvendel"));
}

// A key changed here must change there too, or the two would part.
const QString kPortKey = QStringLiteral("connection/port");
const QString kSpeedKey = QStringLiteral("connection/speed");
const QString kFolderKey = QStringLiteral("connection/folder");

}  // namespace

RememberedSettings LoadRememberedSettings() {
    const QSettings settings = OpenSettings();
    // Keys not yet stored give empty strings.
    return {settings.value(kPortKey).toString(), settings.value(kSpeedKey).toString(),
            settings.value(kFolderKey).toString()};
}

void SaveRememberedSettings(const RememberedSettings& remembered) {
    QSettings settings = OpenSettings();
    settings.setValue(kPortKey, remembered.strPort);
    settings.setValue(kSpeedKey, remembered.strSpeed);
    settings.setValue(kFolderKey, remembered.strFolder);
}
