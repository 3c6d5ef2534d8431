/*
 * Builds the About dialog and the manual viewer, and finds the manual file on disk. The About box
 * puts the logo beside a column of title, version and description, and fixes its size to that
 * content. FindManualFile tries a fixed list of paths in order and returns the first that exists.
 * TManualViewer takes that path, reads the file as UTF-8 Markdown and resolves the manual's
 * relative pictures against the manual's own folder.
 */
#include "GUIHelp.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "CommonVersion.h"
#include "GUIIcons.h"
#include "GUIMessages.h"

std::string AboutVersionLine(const std::string& AVersion) {
    // Pointer width in bits is the word size of the build, so "2.0" on a 64-bit build gives
    // "Version 2.0 64-bit".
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
    // The title is 1.4 times the label's default point size, so a 10-point default becomes 14
    // points.
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    title->setFont(bold);
    texts->addWidget(title);
    auto* version = new QLabel(QString::fromStdString(AboutVersionLine(GetFileVersionText())), this);
    // The object name lets the version label be looked up with findChild.
    version->setObjectName("Version");
    texts->addWidget(version);
    texts->addWidget(new QLabel("Print monitoring and accounting for CUPS print servers.", this));
    top->addLayout(texts);
    layout->addLayout(top);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // The dialog takes the size its layout asks for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::string FindManualFile() {
    const QString dir = QCoreApplication::applicationDirPath();
    // Order sets priority: beside the executable, then the relative share/doc folder, then the two
    // build-time paths.
    const QString candidates[] = {dir + "/manual.md", dir + "/../share/doc/quorvel/manual.md",
                                  QUORVEL_MANUAL_INSTALLED, QUORVEL_MANUAL_SOURCE};
    for (const QString& c : candidates)
        if (QFileInfo::exists(c)) return QFileInfo(c).absoluteFilePath().toStdString();
    // An empty result means none of the four candidates exists.
    return "";
}

TManualViewer::TManualViewer(QWidget* AParent, const std::string& AFile) : QDialog(AParent) {
    setWindowTitle(QString("%1 User Manual").arg(ProductName));
    auto* layout = new QVBoxLayout(this);
    auto* browser = new QTextBrowser(this);
    browser->setObjectName("Manual");
    browser->setOpenExternalLinks(true);
    const QFileInfo info(QString::fromStdString(AFile));
    // Relative image links in the Markdown resolve against the manual's folder.
    browser->setSearchPaths({info.absolutePath()});
    QFile file(info.absoluteFilePath());
    // If the file cannot be opened, the browser stays empty and no error is shown.
    if (file.open(QIODevice::ReadOnly)) browser->setMarkdown(QString::fromUtf8(file.readAll()));
    layout->addWidget(browser);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(800, 600);
}
