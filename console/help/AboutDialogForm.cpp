#include "AboutDialogForm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "CommonVersion.h"
#include "Icons.h"
#include "Messages.h"

std::string AboutVersionLine(const std::string& AVersion) {
    return "Version " + AVersion + " " + std::to_string(sizeof(void*) * 8) + "-bit";
}

TAboutDialogForm::TAboutDialogForm(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle(QString("About %1").arg(ProductName));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* logo = new QLabel(this);
    const int size = ScaledImageSize(64);
    logo->setPixmap(ConsoleIcon("logo").pixmap(size, size));
    top->addWidget(logo);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(ProductName, this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    title->setFont(bold);
    texts->addWidget(title);
    auto* version = new QLabel(QString::fromStdString(AboutVersionLine(GetFileVersionText())), this);
    version->setObjectName("Version");
    texts->addWidget(version);
    texts->addWidget(new QLabel("Print monitoring and accounting for CUPS print servers.", this));
    top->addLayout(texts);
    layout->addLayout(top);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
