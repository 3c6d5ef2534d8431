/*
 * Keeps the test hook for "More" dialogs and runs those dialogs through it, and gives the edit
 * dialogs small helpers for strings, label captions, whole-number checks and combo selection.
 */
#include "EditDialogSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>

#include "BaseDialogForm.h"

namespace {

// A function-local static, so the hook exists on first use whatever the order in which other
// statics are set up.
TMoreDialogHook& MoreHook() {
    static TMoreDialogHook Hook;
    return Hook;
}

}  // namespace

void SetMoreDialogHook(TMoreDialogHook AHook) { MoreHook() = std::move(AHook); }

namespace editform {

bool RunMoreDialog(TBaseDialogForm& ADialog) {
    if (MoreHook()) return MoreHook()(ADialog);
    // With no hook the dialog runs modally, and OK counts only if the session was not closed
    // meanwhile.
    return ADialog.exec() == QDialog::Accepted && !ADialog.SessionClosed();
}

QString Q(const std::string& AText) { return QString::fromStdString(AText); }

std::string Lower(const QString& AText) { return AText.toLower().toStdString(); }

// A label's caption without the colon the form adds.
QString Caption(const QLabel* ALabel) {
    QString Text = ALabel->text();
    if (Text.endsWith(':')) Text.chop(1);
    return Text;
}

// A whole number that fits a 32-bit signed value.
bool IsInteger(const QString& AText) {
    static const QRegularExpression Pattern("^[+-]?[0-9]+$");
    // The pattern rejects blanks, spaces and decimals; the range check then rejects numbers such
    // as "2147483648" that pass the pattern but exceed 32 bits.
    if (!Pattern.match(AText).hasMatch()) return false;
    bool Ok = false;
    const qlonglong Value = AText.toLongLong(&Ok);
    return Ok && Value >= INT32_MIN && Value <= INT32_MAX;
}

void SetComboIndex(QComboBox* ABox, int AIndex) {
    // Any index outside the entries, such as 5 in a box of 3, gives -1, which clears the
    // selection.
    ABox->setCurrentIndex(AIndex >= 0 && AIndex < ABox->count() ? AIndex : -1);
}

}  // namespace editform
