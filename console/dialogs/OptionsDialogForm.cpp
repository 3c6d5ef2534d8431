/*
 * Edits the service configuration on four tabs, along with the console's own currency display. The
 * constructor fills every control from the given config and the current format settings. OK runs
 * ValidateInput. Config copies the loaded config and overwrites each edited field, so fields
 * without a control keep their values. Execute either sends that config through the caller's
 * submit callback and waits for its reply, or accepts at once; the currency settings are applied
 * only after the dialog is accepted.
 */
#include "OptionsDialogForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "CommonFormat.h"
#include "EmailAddress.h"

namespace {

QString Q(const std::string& AText) { return QString::fromStdString(AText); }

// Password echo mode masks the typed text; it is used for both the access password and the SMTP
// password.
QLineEdit* MaskedEdit(QWidget* AParent, const std::string& AText, const char* AName) {
    auto* Edit = new QLineEdit(Q(AText), AParent);
    Edit->setObjectName(AName);
    Edit->setEchoMode(QLineEdit::Password);
    return Edit;
}

QLineEdit* Edit(QWidget* AParent, const std::string& AText, const char* AName) {
    auto* Edit = new QLineEdit(Q(AText), AParent);
    Edit->setObjectName(AName);
    return Edit;
}

}  // namespace

// Replaces whatever follows the first colon with the connection type's port, or appends a port
// when there is no colon. "mail.host" with scTLS gives "mail.host:465"; "mail.host:587" with any
// other type gives "mail.host:25"; an empty server gives ":25".
std::string TOptionsDialogForm::RewriteSmtpPort(const std::string& AServer, TSmtpConnType AConnType) {
    const std::string Port = AConnType == scTLS ? "465" : "25";
    const size_t Colon = AServer.find(':');
    if (Colon == std::string::npos) return AServer + ":" + Port;
    return AServer.substr(0, Colon + 1) + Port;
}

TOptionsDialogForm::TOptionsDialogForm(QWidget* AParent, const TServiceConfig& AConfig)
    : TBaseDialogForm(AParent), FConfig(AConfig) {
    setWindowTitle("Options");
    FTabs = new QTabWidget(this);
    ContentLayout()->addWidget(FTabs);
    // The currency symbol, decimals and separator come from the current format settings, not from
    // the config; ApplyDisplaySettings writes them back.
    const TFormatSettings Display = GetFormatSettings();

    auto* General = new QWidget(FTabs);
    auto* GeneralLayout = new QVBoxLayout(General);
    auto* Access = new QGroupBox("Require password to access Quorvel", General);
    auto* AccessForm = new QFormLayout(Access);
    FPassword = MaskedEdit(Access, AConfig.AccessPassword, "EnterPassword");
    // Both boxes start with the stored password, so the match check passes unless one of them is
    // edited.
    FConfirm = MaskedEdit(Access, AConfig.AccessPassword, "ConfirmPassword");
    AccessForm->addRow("Enter password:", FPassword);
    AccessForm->addRow("Confirm password:", FConfirm);
    GeneralLayout->addWidget(Access);
    auto* Queue = new QGroupBox("Queue", General);
    auto* QueueLayout = new QVBoxLayout(Queue);
    FPauseJobs =
        new QCheckBox("Automatically pause newly submitted jobs for manual/selective printing", Queue);
    FPauseJobs->setChecked(AConfig.PauseQueuedJobs);
    QueueLayout->addWidget(FPauseJobs);
    GeneralLayout->addWidget(Queue);
    auto* Currency = new QGroupBox("Currency display", General);
    auto* CurrencyForm = new QFormLayout(Currency);
    FSymbol = Edit(Currency, Display.CurrencyString, "CurrencySymbol");
    FDecimals = new QSpinBox(Currency);
    FDecimals->setObjectName("CurrencyDecimals");
    FDecimals->setRange(0, 100);
    FDecimals->setValue(std::clamp(Display.CurrencyDecimals, 0, 100));
    FDecimal = Edit(Currency, Display.DecimalSeparator, "DecimalSymbol");
    CurrencyForm->addRow("Currency symbol:", FSymbol);
    CurrencyForm->addRow("No. of digits after decimal:", FDecimals);
    CurrencyForm->addRow("Decimal symbol:", FDecimal);
    GeneralLayout->addWidget(Currency);
    GeneralLayout->addStretch(1);
    FTabs->addTab(General, "General");

    auto* View = new QWidget(FTabs);
    auto* ViewLayout = new QVBoxLayout(View);
    auto* Sizes = new QGroupBox("Paper size display format", View);
    auto* SizesLayout = new QVBoxLayout(Sizes);
    FSizeFormat = new QComboBox(Sizes);
    FSizeFormat->setObjectName("SizeFormat");
    for (const char* Caption : ViewSizeHeadings) FSizeFormat->addItem(Caption);
    // A stored format past sfAreaIn shows as the first entry, and Config then saves that entry.
    FSizeFormat->setCurrentIndex(AConfig.ViewSizeFormat <= sfAreaIn ? AConfig.ViewSizeFormat : 0);
    SizesLayout->addWidget(FSizeFormat);
    ViewLayout->addWidget(Sizes);
    auto* Reports = new QGroupBox("Report display", View);
    auto* ReportsLayout = new QVBoxLayout(Reports);
    FNoJobs = new QCheckBox("Include printers that have no jobs in summary reports by printer", Reports);
    FNoJobs->setChecked(AConfig.IncludePrintersNoJobs);
    FUnfinished = new QCheckBox("Display unfinished and cancelled jobs in the history", Reports);
    FUnfinished->setChecked(AConfig.DisplayUnfinishedJobs);
    ReportsLayout->addWidget(FNoJobs);
    ReportsLayout->addWidget(FUnfinished);
    ViewLayout->addWidget(Reports);
    // The dashboard's and the paper report's trees and CO2 come from these.
    auto* Paper = new QGroupBox("Paper and environment", View);
    auto* PaperForm = new QFormLayout(Paper);
    FSheetsPerTree = new QSpinBox(Paper);
    FSheetsPerTree->setObjectName("SheetsPerTree");
    FSheetsPerTree->setRange(1, 65535);
    // A stored 0 shows as 1, the box's lower limit, and Config then saves 1.
    FSheetsPerTree->setValue(std::max<int>(1, AConfig.SheetsPerTree));
    FCo2PerSheet = new QDoubleSpinBox(Paper);
    FCo2PerSheet->setObjectName("Co2PerSheet");
    FCo2PerSheet->setDecimals(1);
    FCo2PerSheet->setRange(0.0, 6553.5);
    FCo2PerSheet->setSingleStep(0.1);
    FCo2PerSheet->setSuffix(" g");
    // The config holds tenths of a gram, so 45 shows as 4.5 g. The 6553.5 maximum is 65535 tenths,
    // the largest value of the uint16_t that Config writes.
    FCo2PerSheet->setValue(AConfig.Co2PerSheet / 10.0);
    PaperForm->addRow("Sheets of paper per tree:", FSheetsPerTree);
    PaperForm->addRow("CO2 per sheet:", FCo2PerSheet);
    ViewLayout->addWidget(Paper);
    ViewLayout->addStretch(1);
    FTabs->addTab(View, "View");

    auto* Mail = new QWidget(FTabs);
    auto* MailLayout = new QVBoxLayout(Mail);
    auto* Alerts = new QGroupBox("Email alerts", Mail);
    auto* MailForm = new QFormLayout(Alerts);
    const TSmtpParams& Smtp = AConfig.SmtpParams;
    FServer = Edit(Alerts, Smtp.SmtpServer, "SmtpServer");
    FFromName = Edit(Alerts, Smtp.SmtpFromName, "FromName");
    FFromAddr = Edit(Alerts, Smtp.SmtpFromAddr, "FromAddress");
    FAuth = new QComboBox(Alerts);
    FAuth->setObjectName("AuthType");
    FAuth->addItems({"None", "PLAIN", "LOGIN", "CRAM-MD5", "CRAM-SHA1", "NTLM"});
    // An auth or connection type past the last entry shows as entry 0, and Config then saves 0.
    FAuth->setCurrentIndex(Smtp.SmtpAuthType <= atAuthNtlm ? Smtp.SmtpAuthType : 0);
    FConn = new QComboBox(Alerts);
    FConn->setObjectName("Connection");
    FConn->addItems({"Regular", "Secure to regular port (STARTTLS)", "Secure to dedicated port (TLS)"});
    FConn->setCurrentIndex(Smtp.SmtpConnType <= scTLS ? Smtp.SmtpConnType : 0);
    FUser = Edit(Alerts, Smtp.SmtpUserName, "SmtpUserName");
    FSmtpPassword = MaskedEdit(Alerts, Smtp.SmtpPassword, "SmtpPassword");
    FUserLabel = new QLabel("SMTP user name:", Alerts);
    FSmtpPasswordLabel = new QLabel("SMTP password:", Alerts);
    MailForm->addRow("SMTP server:", FServer);
    MailForm->addRow("Email from name:", FFromName);
    MailForm->addRow("Email from address:", FFromAddr);
    MailForm->addRow("Auth type:", FAuth);
    MailForm->addRow("Connection:", FConn);
    MailForm->addRow(FUserLabel, FUser);
    MailForm->addRow(FSmtpPasswordLabel, FSmtpPassword);
    MailLayout->addWidget(Alerts);
    MailLayout->addStretch(1);
    FTabs->addTab(Mail, "E-mail");

    auto* Site = new QWidget(FTabs);
    auto* SiteLayout = new QVBoxLayout(Site);
    auto* Central = new QGroupBox("Central store (several print servers)", Site);
    auto* CentralForm = new QFormLayout(Central);
    FCentralStore = Edit(Central, AConfig.CentralStore, "CentralStore");
    FCentralStore->setPlaceholderText("host=db.example.org dbname=quorvel user=quorvel sslmode=verify-full");
    FCentralStore->setToolTip(
        "A PostgreSQL connection string without a password; empty: this server keeps its jobs to itself");
    FCentralPasswordFile = Edit(Central, AConfig.CentralPasswordFile, "CentralPasswordFile");
    FCentralPasswordFile->setPlaceholderText("/etc/quorvel/central-password");
    FCentralPasswordFile->setToolTip("A file on the print server, mode 0600, holding the password alone");
    FServerName = Edit(Central, AConfig.ServerName, "ServerName");
    FServerName->setPlaceholderText("the host name");
    FOfflineLimit = Edit(Central, AConfig.OfflineLimit, "OfflineLimit");
    FOfflineLimit->setPlaceholderText("0.00");
    FOfflineLimit->setToolTip(
        "What a user may spend on this server beyond the known balance while the "
        "central store is away");
    FLagWarning = new QSpinBox(Central);
    FLagWarning->setObjectName("CentralLagWarning");
    FLagWarning->setRange(1, 65535);
    FLagWarning->setSuffix(" min");
    // A stored 0 shows as 1 minute.
    FLagWarning->setValue(std::max<int>(1, AConfig.CentralLagWarning));
    CentralForm->addRow("Connection string:", FCentralStore);
    CentralForm->addRow("Password file:", FCentralPasswordFile);
    CentralForm->addRow("Server name:", FServerName);
    CentralForm->addRow("Offline limit per user:", FOfflineLimit);
    CentralForm->addRow("Warn when shipping lags:", FLagWarning);
    SiteLayout->addWidget(Central);
    SiteLayout->addStretch(1);
    FTabs->addTab(Site, "Central store");

    // currentIndexChanged also fires on changes made by code, so the credential fields follow
    // every change of the auth type.
    connect(FAuth, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { UpdateAuthFields(); });
    // Only the user's choice rewrites the port, not the value loaded above.
    connect(FConn, QOverload<int>::of(&QComboBox::activated), this,
            [this](int AIndex) { ChooseConnection(AIndex); });
    // Sets the enabled state for the loaded auth type, because the signal was connected only after
    // FAuth got its index.
    UpdateAuthFields();
}

void TOptionsDialogForm::ChooseConnection(int AIndex) {
    // Needed when this is called directly; the activated signal has already moved the box.
    FConn->setCurrentIndex(AIndex);
    // Clamped so an index of -1 or above 2 still maps to a connection type.
    FServer->setText(Q(RewriteSmtpPort(FServer->text().toStdString(),
                                       static_cast<TSmtpConnType>(std::clamp(AIndex, 0, 2)))));
}

void TOptionsDialogForm::UpdateAuthFields() {
    // Index 0 is "None", so the user name and password are not needed.
    const bool Auth = FAuth->currentIndex() > 0;
    for (QWidget* W : std::initializer_list<QWidget*>{FUserLabel, FUser, FSmtpPasswordLabel, FSmtpPassword})
        W->setEnabled(Auth);
}

// FailInput throws, so the checks run in the order shown and the first one that fails wins and
// focuses its control.
void TOptionsDialogForm::ValidateInput() {
    if (FPassword->text() != FConfirm->text()) FailInput(FPassword, "passwords do not match");
    // With an empty server, none of the mail fields are checked.
    if (!FServer->text().isEmpty()) {
        if (!LooksLikeEmail(FFromAddr->text().toStdString()))
            FailInput(FFromAddr, "email from address is required");
        if (FAuth->currentIndex() > 0) {
            if (FUser->text().isEmpty()) FailInput(FUser, "SMTP user name is required");
            if (FSmtpPassword->text().isEmpty()) FailInput(FSmtpPassword, "SMTP password is required");
        }
    }
    // Exactly one character, so both "" and ".." are refused.
    if (FDecimal->text().size() != 1) FailInput(FDecimal, "valid decimal symbol is required");
    // The service checks the rest (the password file is on its machine).
    static const QRegularExpression Amount("^([0-9]+(\\.[0-9]{1,4})?)?$");
    if (!Amount.match(FOfflineLimit->text().trimmed()).hasMatch())
        FailInput(FOfflineLimit, "offline limit must be an amount such as 5.00, or empty");
    static const QRegularExpression PasswordKey("(^|\\s)password\\s*=|^postgres(ql)?://[^/@]*:[^/@]*@");
    if (PasswordKey.match(FCentralStore->text()).hasMatch())
        FailInput(FCentralStore,
                  "put the central store's password in the password file, not in the connection string");
}

TServiceConfig TOptionsDialogForm::Config() const {
    // Starting from the loaded config keeps every field this dialog has no control for.
    TServiceConfig C = FConfig;
    C.AccessPassword = FPassword->text().toStdString();
    C.PauseQueuedJobs = FPauseJobs->isChecked();
    C.DisplayUnfinishedJobs = FUnfinished->isChecked();
    C.IncludePrintersNoJobs = FNoJobs->isChecked();
    C.ViewSizeFormat = static_cast<TViewSizeFormat>(std::clamp(FSizeFormat->currentIndex(), 0, 7));
    C.SmtpParams.SmtpServer = FServer->text().toStdString();
    C.SmtpParams.SmtpFromName = FFromName->text().toStdString();
    C.SmtpParams.SmtpFromAddr = FFromAddr->text().toStdString();
    C.SmtpParams.SmtpAuthType = static_cast<TSmtpAuthType>(std::clamp(FAuth->currentIndex(), 0, 5));
    C.SmtpParams.SmtpConnType = static_cast<TSmtpConnType>(std::clamp(FConn->currentIndex(), 0, 2));
    C.SmtpParams.SmtpUserName = FUser->text().toStdString();
    C.SmtpParams.SmtpPassword = FSmtpPassword->text().toStdString();
    // The central store fields are trimmed; the passwords and SMTP fields are saved exactly as
    // typed.
    C.CentralStore = FCentralStore->text().trimmed().toStdString();
    C.CentralPasswordFile = FCentralPasswordFile->text().trimmed().toStdString();
    C.ServerName = FServerName->text().trimmed().toStdString();
    C.OfflineLimit = FOfflineLimit->text().trimmed().toStdString();
    // The spin boxes' ranges keep these values within uint16_t, so the casts lose nothing.
    C.CentralLagWarning = static_cast<uint16_t>(FLagWarning->value());
    C.SheetsPerTree = static_cast<uint16_t>(FSheetsPerTree->value());
    // lround takes the nearest whole tenth, so 4.5 g saves 45 even when the product lands a hair
    // below a whole number.
    C.Co2PerSheet = static_cast<uint16_t>(std::lround(FCo2PerSheet->value() * 10));
    return C;
}

// Config does not carry these, so they reach the console's format settings only here.
void TOptionsDialogForm::ApplyDisplaySettings() const {
    SetCurrencyString(FSymbol->text().toStdString());
    SetDecimalSeparator(FDecimal->text().toStdString());
    SetCurrencyDecimals(FDecimals->value());
}

bool TOptionsDialogForm::Execute(QWidget* AParent, TServiceConfig& AConfig, const TSubmitSettings& Submit) {
    TOptionsDialogForm Dialog(AParent, AConfig);
    // The lambda is called from OnOK while exec is still running, so the reference to the local
    // Dialog is live then. Config is read at the moment the input passes validation.
    if (Submit)
        Dialog.SetSubmit([&Dialog, Submit](TReply Reply) { Submit(Dialog.Config(), std::move(Reply)); });
    // Cancel or a closed session leaves both AConfig and the currency display unchanged.
    if (Dialog.exec() != QDialog::Accepted || Dialog.SessionClosed()) return false;
    AConfig = Dialog.Config();
    Dialog.ApplyDisplaySettings();
    return true;
}
