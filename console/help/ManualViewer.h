#pragma once
// The user manual viewer and the web site's address.
#include <QDialog>
#include <QString>
#include <string>

class QTextBrowser;
class QUrl;

// Where the manual (manual.md with its pictures under images/) lies,
// relative to the program's folder: the console package's data folder
// (bin/../share/quorvel-console/manual), then the copy the build puts beside
// the program in the build tree.
inline const char* const ManualFolders[] = {"../share/quorvel-console/manual", "manual"};

// The manual's full path for a program in ProgramDir (by default the running
// program's folder); empty when none is found.
std::string FindManualFile(const QString& ProgramDir = QString());

// The anchor name a heading gets, as links in the manual's contents name it:
// lower case, spaces to hyphens, other punctuation but "-" and "_" dropped;
// a repeated name gets "-1", "-2"... appended.
std::string HeadingAnchor(const std::string& Heading);

class QTextBrowser;
class QUrl;

// The manual rendered from its Markdown (raw HTML shown as text), with its
// pictures; every heading is an anchor, so the contents links work.
class TManualViewer : public QDialog {
    Q_OBJECT
public:
    TManualViewer(QWidget* AParent, const std::string& AFile);

    QTextBrowser* Browser() const { return FBrowser; }
    // A link in the manual: "#anchor" scrolls to it, anything else opens
    // outside (the web browser).
    void OpenLink(const QUrl& Link);

private:
    QTextBrowser* FBrowser;
};

// The address "Web-Site" opens.

// The address "Web-Site" opens.
constexpr const char* WebSiteAddress = "https://quorvel.veltrane.example/";
