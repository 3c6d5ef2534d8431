/*
 * Shows the console's error, information and OK/Cancel boxes through one function, Show. Show
 * first shortens the text with CutForDisplay. It then hands the text either to the installed hook
 * or to a QMessageBox over the active window. The hook is a single function-local static, shared
 * by all three entry points and replaced through SetMessageBoxHook.
 */
#include "Messages.h"

#include <QApplication>
#include <QMessageBox>

#include "RowTexts.h"

namespace {

TMessageBoxHook& Hook() {
    static TMessageBoxHook Hook;
    return Hook;
}

bool Show(TMessageKind AKind, const std::string& AFullText) {
    // A service's text or a name in it can be of any length.
    const std::string AText = CutForDisplay(AFullText);
    if (Hook()) return Hook()(AKind, AText);
    QWidget* Parent = QApplication::activeWindow();
    const QString Text = QString::fromStdString(AText);
    switch (AKind) {
        case TMessageKind::Error:
            QMessageBox::critical(Parent, ProductName, Text);
            return true;
        case TMessageKind::Info:
            QMessageBox::information(Parent, ProductName, Text);
            return true;
        case TMessageKind::Question:
            return QMessageBox::question(Parent, ProductName, Text, QMessageBox::Ok | QMessageBox::Cancel,
                                         QMessageBox::Ok) == QMessageBox::Ok;
    }
    // Reached only for a kind outside the enumeration, which counts as no OK.
    return false;
}

}  // namespace

void ShowErrorBox(const std::string& AText) { Show(TMessageKind::Error, AText); }
void ShowInfoBox(const std::string& AText) { Show(TMessageKind::Info, AText); }
bool AskOKCancel(const std::string& AText) { return Show(TMessageKind::Question, AText); }

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook AHook) {
    TMessageBoxHook Previous = std::move(Hook());
    Hook() = std::move(AHook);
    return Previous;
}
