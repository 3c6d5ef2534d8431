#pragma once
// The console's own settings: QSettings of organisation "Veltrane" and
// application "Quorvel" (~/.config/Veltrane/Quorvel.ini), kept readable by
// the user only because it may hold saved passwords.
#include <QSettings>
#include <memory>
#include <string>

constexpr const char* SettingsOrganisation = "Veltrane";
constexpr const char* SettingsApplication = "Quorvel";

// The settings file of the current user (INI format).
std::unique_ptr<QSettings> OpenConsoleSettings();
// Writes the settings out and makes the file mode 0600.
void SaveAndProtect(QSettings& ASettings);

// An integer setting: a number stored as text is read as a decimal number;
// a missing value, junk or a value outside [AMin, AMax] gives the default.
int ReadSettingInt(const QSettings& ASettings, const QString& AKey, int ADefault, int AMin, int AMax);
// A text setting; a missing value gives the default.
std::string ReadSettingText(const QSettings& ASettings, const QString& AKey, const std::string& ADefault);
