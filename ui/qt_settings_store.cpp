/*
 * Keeps three texts in the user's settings. Load and Save each open their own QSettings object, so
 * no state is held between calls.
 */
#include "ui/qt_settings_store.h"

#include <QSettings>

namespace {

QSettings OpenSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("orvendel"),
                     QStringLiteral("orvendel"));
}

// Load and Save share these keys; renaming one would leave values already stored under the old
// name unread.
const QString kPortKey = QStringLiteral("connection/port");
const QString kSpeedKey = QStringLiteral("connection/speed");
const QString kFolderKey = QStringLiteral("connection/folder");

// A key not yet stored gives an empty string.
std::string ValueOf(const QSettings& settings, const QString& key) {
    return settings.value(key).toString().toStdString();
}

}  // namespace

RememberedSettings QtSettingsStore::Load() const {
    const QSettings settings = OpenSettings();
    return {ValueOf(settings, kPortKey), ValueOf(settings, kSpeedKey),
            ValueOf(settings, kFolderKey)};
}

void QtSettingsStore::Save(const RememberedSettings& remembered) {
    // Changes still pending are written when this object is destroyed at the end of the function.
    QSettings settings = OpenSettings();
    settings.setValue(kPortKey, QString::fromStdString(remembered.strPort));
    settings.setValue(kSpeedKey, QString::fromStdString(remembered.strSpeed));
    settings.setValue(kFolderKey, QString::fromStdString(remembered.strFolder));
}
