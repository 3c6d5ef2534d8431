#include "ConnectDialogForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "CommonHttpHeaders.h"
#include "CommonTypes.h"

void ApplyConnectInput(const std::string& AHostText, const std::string& APassword, bool ASavePassword,
                       std::vector<std::string>& AMRUServers, TConnParams& AParams) {
    AParams.HostName = StripUncPrefix(AHostText);
    AParams.Password = APassword;
    AParams.SavePassword = ASavePassword;
    AParams.PrinterName.clear();
    const QString trimmed = QString::fromStdString(AParams.HostName).trimmed();
    const bool known = std::any_of(AMRUServers.begin(), AMRUServers.end(),
                                   [&](const std::string& s) { return SameTextAscii(s, AParams.HostName); });
    if (!trimmed.isEmpty() && !known) AMRUServers.insert(AMRUServers.begin(), AParams.HostName);
    while (AMRUServers.size() > MaxMRUServers) AMRUServers.pop_back();
}

TConnectDialogForm::TConnectDialogForm(QWidget* AParent, const std::vector<std::string>& AMRUServers,
                                       const TConnParams& AParams)
    : TBaseDialogForm(AParent) {
    setWindowTitle("New Connection");
    auto* group = new QGroupBox("Connect to", this);
    auto* form = new QFormLayout(group);
    FHost = new QComboBox(group);
    FHost->setObjectName("HostName");
    FHost->setEditable(true);
    FHost->setInsertPolicy(QComboBox::NoInsert);
    FHost->setMinimumWidth(240);
    for (const std::string& s : AMRUServers) FHost->addItem(QString::fromStdString(s));
    FHost->setEditText(QString::fromStdString(AParams.HostName));
    form->addRow("&Host name:", FHost);
    FPassword = new QLineEdit(QString::fromStdString(AParams.Password), group);
    FPassword->setObjectName("Password");
    FPassword->setEchoMode(QLineEdit::Password);
    form->addRow("&Password:", FPassword);
    FSave = new QCheckBox("&Save password to connect automatically", group);
    FSave->setObjectName("SavePassword");
    FSave->setChecked(AParams.SavePassword);
    form->addRow(FSave);
    ContentLayout()->addWidget(group);
}

bool TConnectDialogForm::Execute(QWidget* AParent, std::vector<std::string>& AMRUServers,
                                 TConnParams& AParams) {
    TConnectDialogForm dialog(AParent, AMRUServers, AParams);
    if (dialog.exec() != QDialog::Accepted) return false;
    ApplyConnectInput(dialog.FHost->currentText().toStdString(), dialog.FPassword->text().toStdString(),
                      dialog.FSave->isChecked(), AMRUServers, AParams);
    return true;
}
