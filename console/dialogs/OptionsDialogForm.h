#pragma once
// "Options": the service's settings (access password, queue, paper size
// display, report display, SMTP, the central store) and the console's money
// display, on four tabs. Passwords are shown masked only; the central store's
// password is never shown: it lives in a file on the print server.
#include <string>

#include "BaseDialogForm.h"
#include "CommonTypes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QDoubleSpinBox;
class QTabWidget;

class TOptionsDialogForm : public TBaseDialogForm {
    Q_OBJECT
public:
    TOptionsDialogForm(QWidget* AParent, const TServiceConfig& AConfig);

    // Shows the dialog on the settings; on OK the settings and the console's
    // money display take the new values and true is returned. With Submit,
    // OK waits for it to hand the new settings to the service.
    using TSubmitSettings = std::function<void(const TServiceConfig& Config, TReply Reply)>;
    static bool Execute(QWidget* AParent, TServiceConfig& AConfig, const TSubmitSettings& Submit = nullptr);

    // The settings as entered (valid after OK).
    TServiceConfig Config() const;
    // Puts the currency fields into the console's display settings.
    void ApplyDisplaySettings() const;

    // The server text with the port of the connection type: "465" for TLS,
    // "25" otherwise; appended after ":" or replacing what follows the first ":".
    static std::string RewriteSmtpPort(const std::string& AServer, TSmtpConnType AConnType);

    QTabWidget* Tabs() const { return FTabs; }
    QLineEdit* Password() const { return FPassword; }
    QLineEdit* ConfirmPassword() const { return FConfirm; }
    QCheckBox* PauseJobs() const { return FPauseJobs; }
    QLineEdit* CurrencySymbol() const { return FSymbol; }
    QSpinBox* CurrencyDecimals() const { return FDecimals; }
    QLineEdit* DecimalSymbol() const { return FDecimal; }
    QComboBox* SizeFormat() const { return FSizeFormat; }
    QCheckBox* IncludeNoJobs() const { return FNoJobs; }
    QCheckBox* Unfinished() const { return FUnfinished; }
    QLineEdit* SmtpServer() const { return FServer; }
    QLineEdit* FromName() const { return FFromName; }
    QLineEdit* FromAddress() const { return FFromAddr; }
    QComboBox* AuthType() const { return FAuth; }
    QComboBox* Connection() const { return FConn; }
    QLineEdit* SmtpUser() const { return FUser; }
    QLineEdit* SmtpPassword() const { return FSmtpPassword; }
    QLineEdit* CentralStore() const { return FCentralStore; }
    QLineEdit* CentralPasswordFile() const { return FCentralPasswordFile; }
    QLineEdit* ServerName() const { return FServerName; }
    QLineEdit* OfflineLimit() const { return FOfflineLimit; }
    QSpinBox* CentralLagWarning() const { return FLagWarning; }
    QSpinBox* SheetsPerTree() const { return FSheetsPerTree; }
    QDoubleSpinBox* Co2PerSheet() const { return FCo2PerSheet; }
    // As if the user chose the connection type.
    void ChooseConnection(int AIndex);

protected:
    void ValidateInput() override;

private:
    void UpdateAuthFields();

    TServiceConfig FConfig;
    QTabWidget* FTabs;
    QLineEdit* FPassword;
    QLineEdit* FConfirm;
    QCheckBox* FPauseJobs;
    QLineEdit* FSymbol;
    QSpinBox* FDecimals;
    QLineEdit* FDecimal;
    QComboBox* FSizeFormat;
    QCheckBox* FNoJobs;
    QCheckBox* FUnfinished;
    QLineEdit* FServer;
    QLineEdit* FFromName;
    QLineEdit* FFromAddr;
    QComboBox* FAuth;
    QComboBox* FConn;
    QLabel* FUserLabel;
    QLineEdit* FUser;
    QLabel* FSmtpPasswordLabel;
    QLineEdit* FSmtpPassword;
    QLineEdit* FCentralStore;
    QLineEdit* FCentralPasswordFile;
    QLineEdit* FServerName;
    QLineEdit* FOfflineLimit;
    QSpinBox* FLagWarning;
    QSpinBox* FSheetsPerTree;
    QDoubleSpinBox* FCo2PerSheet;
};
