#pragma once
// The About box.
#include <QDialog>
#include <string>

// "Version <version> <word size>-bit", the word size of this build.
std::string AboutVersionLine(const std::string& AVersion);

class TAboutDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDialogForm(QWidget* AParent);
};
