/*
 * Builds the About box: the logo beside the product name in enlarged bold type, the version line
 * and a one-line description, closed by its single OK button.
 */
#include "AboutDialogForm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "CommonVersion.h"
#include "Icons.h"
#include "Messages.h"

std::string AboutVersionLine(const std::string& AVersion) {
    // sizeof(void*) * 8 is the pointer width in bits, so on a 64-bit build an AVersion of V gives
    // "Version V 64-bit".
    return "Version " + AVersion + " " + std::to_string(sizeof(void*) * 8) + "-bit";
}

TAboutDialogForm::TAboutDialogForm(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle(QString("About %1").arg(ProductName));
    auto* Layout = new QVBoxLayout(this);
    auto* Top = new QHBoxLayout;
    auto* Logo = new QLabel(this);
    const int Size = ScaledImageSize(64);
    Logo->setPixmap(ConsoleIcon("logo").pixmap(Size, Size));
    Top->addWidget(Logo);
    auto* Texts = new QVBoxLayout;
    auto* Title = new QLabel(ProductName, this);
    QFont Bold = Title->font();
    Bold.setBold(true);
    // The title is 1.4 times the label's normal point size.
    Bold.setPointSizeF(Bold.pointSizeF() * 1.4);
    Title->setFont(Bold);
    Texts->addWidget(Title);
    auto* Version = new QLabel(QString::fromStdString(AboutVersionLine(GetFileVersionText())), this);
    // The object name lets the version label be looked up by name.
    Version->setObjectName("Version");
    Texts->addWidget(Version);
    Texts->addWidget(new QLabel("Print monitoring and accounting for CUPS print servers.", this));
    Top->addLayout(Texts);
    Layout->addLayout(Top);
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    Layout->addWidget(Buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    Layout->setSizeConstraint(QLayout::SetFixedSize);
}
