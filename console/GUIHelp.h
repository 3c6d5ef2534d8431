#pragma once
// Help of the console: the About box, the user manual viewer and the web site.
#include <QDialog>
#include <string>

// "Version <version> <word size>-bit", the word size of this build.
std::string AboutVersionLine(const std::string& AVersion);

class TAboutDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDialogForm(QWidget* AParent);
};

// The manual (docs/manual.md): beside the program, in the installed
// documentation folder or in the source tree; empty when none is found.
std::string FindManualFile();

// The manual rendered from its Markdown, with its pictures.
class TManualViewer : public QDialog {
    Q_OBJECT
public:
    TManualViewer(QWidget* AParent, const std::string& AFile);
};

// The address "Web-Site" opens.
constexpr const char* WebSiteAddress = "https://quorvel.veltrane.example/";
