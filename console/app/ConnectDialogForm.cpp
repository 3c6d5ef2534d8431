/*
 * The New Connection dialog and the rule that applies its input. Execute runs the dialog modally
 * on the stack and only on OK passes the host, password and checkbox to ApplyConnectInput. That
 * function rewrites the connection parameters and the recently used list in place.
 */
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
    // Trimming only decides whether the name is blank; the stored name and the list entry keep the
    // text as typed.
    const QString Trimmed = QString::fromStdString(AParams.HostName).trimmed();
    const bool Known = std::any_of(AMRUServers.begin(), AMRUServers.end(),
                                   [&](const std::string& S) { return SameTextAscii(S, AParams.HostName); });
    // A name already listed is not moved up. With ten names already listed, a new one goes first
    // and the last one is dropped.
    if (!Trimmed.isEmpty() && !Known) AMRUServers.insert(AMRUServers.begin(), AParams.HostName);
    while (AMRUServers.size() > MaxMRUServers) AMRUServers.pop_back();
}

TConnectDialogForm::TConnectDialogForm(QWidget* AParent, const std::vector<std::string>& AMRUServers,
                                       const TConnParams& AParams)
    : TBaseDialogForm(AParent) {
    setWindowTitle("New Connection");
    auto* Group = new QGroupBox("Connect to", this);
    auto* Form = new QFormLayout(Group);
    FHost = new QComboBox(Group);
    FHost->setObjectName("HostName");
    FHost->setEditable(true);
    // Typing a host never adds it to the drop-down itself.
    FHost->setInsertPolicy(QComboBox::NoInsert);
    FHost->setMinimumWidth(240);
    for (const std::string& S : AMRUServers) FHost->addItem(QString::fromStdString(S));
    // Set after the items are added, so the field shows AParams.HostName rather than the first
    // list entry.
    FHost->setEditText(QString::fromStdString(AParams.HostName));
    Form->addRow("&Host name:", FHost);
    FPassword = new QLineEdit(QString::fromStdString(AParams.Password), Group);
    FPassword->setObjectName("Password");
    FPassword->setEchoMode(QLineEdit::Password);
    Form->addRow("&Password:", FPassword);
    FSave = new QCheckBox("&Save password to connect automatically", Group);
    FSave->setObjectName("SavePassword");
    FSave->setChecked(AParams.SavePassword);
    Form->addRow(FSave);
    ContentLayout()->addWidget(Group);
}

bool TConnectDialogForm::Execute(QWidget* AParent, std::vector<std::string>& AMRUServers,
                                 TConnParams& AParams) {
    TConnectDialogForm Dialog(AParent, AMRUServers, AParams);
    if (Dialog.exec() != QDialog::Accepted) return false;
    ApplyConnectInput(Dialog.FHost->currentText().toStdString(), Dialog.FPassword->text().toStdString(),
                      Dialog.FSave->isChecked(), AMRUServers, AParams);
    return true;
}
