#include "OptionsDialogForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "CommonFormat.h"
#include "ConsoleItems.h"

namespace {

QString Q(const std::string& AText) { return QString::fromStdString(AText); }

QLineEdit* MaskedEdit(QWidget* AParent, const std::string& AText, const char* AName) {
    auto* edit = new QLineEdit(Q(AText), AParent);
    edit->setObjectName(AName);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLineEdit* Edit(QWidget* AParent, const std::string& AText, const char* AName) {
    auto* edit = new QLineEdit(Q(AText), AParent);
    edit->setObjectName(AName);
    return edit;
}

}  // namespace

std::string TOptionsDialogForm::RewriteSmtpPort(const std::string& AServer, TSmtpConnType AConnType) {
    const std::string port = AConnType == scTLS ? "465" : "25";
    const size_t colon = AServer.find(':');
    if (colon == std::string::npos) return AServer + ":" + port;
    return AServer.substr(0, colon + 1) + port;
}

TOptionsDialogForm::TOptionsDialogForm(QWidget* AParent, const TServiceConfig& AConfig)
    : TBaseDialogForm(AParent), FConfig(AConfig) {
    setWindowTitle("Options");
    FTabs = new QTabWidget(this);
    ContentLayout()->addWidget(FTabs);
    const TFormatSettings display = GetFormatSettings();

    auto* general = new QWidget(FTabs);
    auto* generalLayout = new QVBoxLayout(general);
    auto* access = new QGroupBox("Require password to access Quorvel", general);
    auto* accessForm = new QFormLayout(access);
    FPassword = MaskedEdit(access, AConfig.AccessPassword, "EnterPassword");
    FConfirm = MaskedEdit(access, AConfig.AccessPassword, "ConfirmPassword");
    accessForm->addRow("Enter password:", FPassword);
    accessForm->addRow("Confirm password:", FConfirm);
    generalLayout->addWidget(access);
    auto* queue = new QGroupBox("Queue", general);
    auto* queueLayout = new QVBoxLayout(queue);
    FPauseJobs =
        new QCheckBox("Automatically pause newly submitted jobs for manual/selective printing", queue);
    FPauseJobs->setChecked(AConfig.PauseQueuedJobs);
    queueLayout->addWidget(FPauseJobs);
    generalLayout->addWidget(queue);
    auto* currency = new QGroupBox("Currency display", general);
    auto* currencyForm = new QFormLayout(currency);
    FSymbol = Edit(currency, display.CurrencyString, "CurrencySymbol");
    FDecimals = new QSpinBox(currency);
    FDecimals->setObjectName("CurrencyDecimals");
    FDecimals->setRange(0, 100);
    FDecimals->setValue(std::clamp(display.CurrencyDecimals, 0, 100));
    FDecimal = Edit(currency, display.DecimalSeparator, "DecimalSymbol");
    currencyForm->addRow("Currency symbol:", FSymbol);
    currencyForm->addRow("No. of digits after decimal:", FDecimals);
    currencyForm->addRow("Decimal symbol:", FDecimal);
    generalLayout->addWidget(currency);
    generalLayout->addStretch(1);
    FTabs->addTab(general, "General");

    auto* view = new QWidget(FTabs);
    auto* viewLayout = new QVBoxLayout(view);
    auto* sizes = new QGroupBox("Paper size display format", view);
    auto* sizesLayout = new QVBoxLayout(sizes);
    FSizeFormat = new QComboBox(sizes);
    FSizeFormat->setObjectName("SizeFormat");
    for (const char* caption : ViewSizeHeadings) FSizeFormat->addItem(caption);
    FSizeFormat->setCurrentIndex(AConfig.ViewSizeFormat <= sfAreaIn ? AConfig.ViewSizeFormat : 0);
    sizesLayout->addWidget(FSizeFormat);
    viewLayout->addWidget(sizes);
    auto* reports = new QGroupBox("Report display", view);
    auto* reportsLayout = new QVBoxLayout(reports);
    FNoJobs = new QCheckBox("Include printers that have no jobs in summary reports by printer", reports);
    FNoJobs->setChecked(AConfig.IncludePrintersNoJobs);
    FUnfinished = new QCheckBox("Display unfinished and cancelled jobs in the history", reports);
    FUnfinished->setChecked(AConfig.DisplayUnfinishedJobs);
    reportsLayout->addWidget(FNoJobs);
    reportsLayout->addWidget(FUnfinished);
    viewLayout->addWidget(reports);
    viewLayout->addStretch(1);
    FTabs->addTab(view, "View");

    auto* mail = new QWidget(FTabs);
    auto* mailLayout = new QVBoxLayout(mail);
    auto* alerts = new QGroupBox("Email alerts", mail);
    auto* mailForm = new QFormLayout(alerts);
    const TSmtpParams& smtp = AConfig.SmtpParams;
    FServer = Edit(alerts, smtp.SmtpServer, "SmtpServer");
    FFromName = Edit(alerts, smtp.SmtpFromName, "FromName");
    FFromAddr = Edit(alerts, smtp.SmtpFromAddr, "FromAddress");
    FAuth = new QComboBox(alerts);
    FAuth->setObjectName("AuthType");
    FAuth->addItems({"None", "PLAIN", "LOGIN", "CRAM-MD5", "CRAM-SHA1", "NTLM"});
    FAuth->setCurrentIndex(smtp.SmtpAuthType <= atAuthNtlm ? smtp.SmtpAuthType : 0);
    FConn = new QComboBox(alerts);
    FConn->setObjectName("Connection");
    FConn->addItems({"Regular", "Secure to regular port (STARTTLS)", "Secure to dedicated port (TLS)"});
    FConn->setCurrentIndex(smtp.SmtpConnType <= scTLS ? smtp.SmtpConnType : 0);
    FUser = Edit(alerts, smtp.SmtpUserName, "SmtpUserName");
    FSmtpPassword = MaskedEdit(alerts, smtp.SmtpPassword, "SmtpPassword");
    FUserLabel = new QLabel("SMTP user name:", alerts);
    FSmtpPasswordLabel = new QLabel("SMTP password:", alerts);
    mailForm->addRow("SMTP server:", FServer);
    mailForm->addRow("Email from name:", FFromName);
    mailForm->addRow("Email from address:", FFromAddr);
    mailForm->addRow("Auth type:", FAuth);
    mailForm->addRow("Connection:", FConn);
    mailForm->addRow(FUserLabel, FUser);
    mailForm->addRow(FSmtpPasswordLabel, FSmtpPassword);
    mailLayout->addWidget(alerts);
    mailLayout->addStretch(1);
    FTabs->addTab(mail, "E-mail");

    connect(FAuth, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { UpdateAuthFields(); });
    // Only the user's choice rewrites the port, not the value loaded above.
    connect(FConn, QOverload<int>::of(&QComboBox::activated), this,
            [this](int AIndex) { ChooseConnection(AIndex); });
    UpdateAuthFields();
}

void TOptionsDialogForm::ChooseConnection(int AIndex) {
    FConn->setCurrentIndex(AIndex);
    FServer->setText(Q(RewriteSmtpPort(FServer->text().toStdString(),
                                       static_cast<TSmtpConnType>(std::clamp(AIndex, 0, 2)))));
}

void TOptionsDialogForm::UpdateAuthFields() {
    const bool auth = FAuth->currentIndex() > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{FUserLabel, FUser, FSmtpPasswordLabel, FSmtpPassword})
        w->setEnabled(auth);
}

void TOptionsDialogForm::ValidateInput() {
    if (FPassword->text() != FConfirm->text()) FailInput(FPassword, "passwords do not match");
    if (!FServer->text().isEmpty()) {
        if (!LooksLikeEmail(FFromAddr->text().toStdString()))
            FailInput(FFromAddr, "email from address is required");
        if (FAuth->currentIndex() > 0) {
            if (FUser->text().isEmpty()) FailInput(FUser, "SMTP user name is required");
            if (FSmtpPassword->text().isEmpty()) FailInput(FSmtpPassword, "SMTP password is required");
        }
    }
    if (FDecimal->text().size() != 1) FailInput(FDecimal, "valid decimal symbol is required");
}

TServiceConfig TOptionsDialogForm::Config() const {
    TServiceConfig c = FConfig;
    c.AccessPassword = FPassword->text().toStdString();
    c.PauseQueuedJobs = FPauseJobs->isChecked();
    c.DisplayUnfinishedJobs = FUnfinished->isChecked();
    c.IncludePrintersNoJobs = FNoJobs->isChecked();
    c.ViewSizeFormat = static_cast<TViewSizeFormat>(std::clamp(FSizeFormat->currentIndex(), 0, 7));
    c.SmtpParams.SmtpServer = FServer->text().toStdString();
    c.SmtpParams.SmtpFromName = FFromName->text().toStdString();
    c.SmtpParams.SmtpFromAddr = FFromAddr->text().toStdString();
    c.SmtpParams.SmtpAuthType = static_cast<TSmtpAuthType>(std::clamp(FAuth->currentIndex(), 0, 5));
    c.SmtpParams.SmtpConnType = static_cast<TSmtpConnType>(std::clamp(FConn->currentIndex(), 0, 2));
    c.SmtpParams.SmtpUserName = FUser->text().toStdString();
    c.SmtpParams.SmtpPassword = FSmtpPassword->text().toStdString();
    return c;
}

void TOptionsDialogForm::ApplyDisplaySettings() const {
    SetCurrencyString(FSymbol->text().toStdString());
    SetDecimalSeparator(FDecimal->text().toStdString());
    SetCurrencyDecimals(FDecimals->value());
}

bool TOptionsDialogForm::Execute(QWidget* AParent, TServiceConfig& AConfig, const TSubmitSettings& Submit) {
    TOptionsDialogForm dialog(AParent, AConfig);
    if (Submit)
        dialog.SetSubmit([&dialog, Submit](TReply Reply) { Submit(dialog.Config(), std::move(Reply)); });
    if (dialog.exec() != QDialog::Accepted || dialog.SessionClosed()) return false;
    AConfig = dialog.Config();
    dialog.ApplyDisplaySettings();
    return true;
}
