/*
 * Opens the console's INI settings for the current user, writes them out readable and writable by
 * the owner only, and reads integer and text values that fall back to a default.
 */
#include "ConsoleSettings.h"

#include <QFile>

std::unique_ptr<QSettings> OpenConsoleSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, SettingsOrganisation,
                                       SettingsApplication);
}

void SaveAndProtect(QSettings& ASettings) {
    // Syncing first writes the file, so it exists when its permissions are set.
    ASettings.sync();
    QFile::setPermissions(ASettings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

int ReadSettingInt(const QSettings& ASettings, const QString& AKey, int ADefault, int AMin, int AMax) {
    const QVariant Value = ASettings.value(AKey);
    if (!Value.isValid()) return ADefault;
    bool Ok = false;
    const qlonglong Number = Value.toString().trimmed().toLongLong(&Ok, 10);
    // The range check runs on the 64-bit number before the cast, so 5000000000 gives the default
    // instead of a wrapped int.
    if (!Ok || Number < AMin || Number > AMax) return ADefault;
    return static_cast<int>(Number);
}

std::string ReadSettingText(const QSettings& ASettings, const QString& AKey, const std::string& ADefault) {
    const QVariant Value = ASettings.value(AKey);
    if (!Value.isValid()) return ADefault;
    // A text with commas may come back as a list from an edited file.
    if (Value.typeId() == QMetaType::QStringList) return Value.toStringList().join(",").toStdString();
    return Value.toString().toStdString();
}
