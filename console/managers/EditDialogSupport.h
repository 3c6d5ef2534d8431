#pragma once
// What the add/edit dialogs share: small conversions and checks of their
// fields, and running a "More" dialog (which tests may answer instead).
#include <QString>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class TBaseDialogForm;

// Tests answer the "More" dialogs: called with the dialog instead of showing
// it; the dialog is accepted when the hook returns true.
using TMoreDialogHook = std::function<bool(TBaseDialogForm&)>;
void SetMoreDialogHook(TMoreDialogHook AHook);

namespace editform {

// Shows a "More" dialog modally (or hands it to the test hook); true on OK.
bool RunMoreDialog(TBaseDialogForm& ADialog);
QString Q(const std::string& AText);
std::string Lower(const QString& AText);
// A label's caption without the colon the form adds.
QString Caption(const QLabel* ALabel);
// A whole number that fits a 32-bit signed value.
bool IsInteger(const QString& AText);
// Selects the entry, or none when the index is out of range.
void SetComboIndex(QComboBox* ABox, int AIndex);

}  // namespace editform
