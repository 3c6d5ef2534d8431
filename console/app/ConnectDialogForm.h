#pragma once
// The "New Connection" dialog: host name (with the recently used names to
// choose from), password and whether to save it.
#include <string>
#include <vector>

#include "BaseDialogForm.h"
#include "ConnParams.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// At most this many recently used host names are kept.
constexpr size_t MaxMRUServers = 10;

// What OK does with the entered values: the host name loses a leading double
// backslash (the text is not trimmed first), the printer name is emptied, and
// a host name that is not blank and not yet in the list (letter case
// ignored) goes to the top of the list, which keeps at most 10 names.
void ApplyConnectInput(const std::string& AHostText, const std::string& APassword, bool ASavePassword,
                       std::vector<std::string>& AMRUServers, TConnParams& AParams);

class TConnectDialogForm : public TBaseDialogForm {
    Q_OBJECT
public:
    TConnectDialogForm(QWidget* AParent, const std::vector<std::string>& AMRUServers,
                       const TConnParams& AParams);

    // Shows the dialog prefilled with AParams; on OK updates AParams and the
    // list and returns true. Cancel changes nothing.
    static bool Execute(QWidget* AParent, std::vector<std::string>& AMRUServers, TConnParams& AParams);

    QComboBox* HostNameBox() const { return FHost; }
    QLineEdit* PasswordEdit() const { return FPassword; }
    QCheckBox* SavePasswordBox() const { return FSave; }

private:
    QComboBox* FHost;
    QLineEdit* FPassword;
    QCheckBox* FSave;
};
