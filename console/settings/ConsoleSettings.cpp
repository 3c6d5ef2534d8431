#include "ConsoleSettings.h"

#include <QFile>

std::unique_ptr<QSettings> OpenConsoleSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, SettingsOrganisation,
                                       SettingsApplication);
}

void SaveAndProtect(QSettings& ASettings) {
    ASettings.sync();
    QFile::setPermissions(ASettings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

int ReadSettingInt(const QSettings& ASettings, const QString& AKey, int ADefault, int AMin, int AMax) {
    const QVariant value = ASettings.value(AKey);
    if (!value.isValid()) return ADefault;
    bool ok = false;
    const qlonglong number = value.toString().trimmed().toLongLong(&ok, 10);
    if (!ok || number < AMin || number > AMax) return ADefault;
    return static_cast<int>(number);
}

std::string ReadSettingText(const QSettings& ASettings, const QString& AKey, const std::string& ADefault) {
    const QVariant value = ASettings.value(AKey);
    if (!value.isValid()) return ADefault;
    // A text with commas may come back as a list from an edited file.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(",").toStdString();
    return value.toString().toStdString();
}
