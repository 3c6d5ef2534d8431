/*
 * Finds the Markdown manual relative to the program's folder and shows it in a text browser. Raw
 * HTML is switched off, so the manual renders as text and pictures. Each heading then becomes a
 * named anchor built by HeadingAnchor, which lets the manual's own "#..." links resolve. The
 * browser does not follow links by itself: OpenLink scrolls to in-page anchors and hands every
 * other link to the desktop.
 */
#include "ManualViewer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <map>

#include "Messages.h"

std::string FindManualFile(const QString& ProgramDir) {
    // An empty ProgramDir means the folder of the running program.
    const QString Dir = ProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramDir;
    // Folders are tried in ManualFolders order, and the first one that holds manual.md wins.
    for (const char* Folder : ManualFolders) {
        const QFileInfo Candidate(Dir + "/" + Folder + "/manual.md");
        // cleanPath resolves the "..", so "/opt/app/bin/../share/x/manual.md" becomes
        // "/opt/app/share/x/manual.md".
        if (Candidate.exists()) return QDir::cleanPath(Candidate.absoluteFilePath()).toStdString();
    }
    return "";
}

std::string HeadingAnchor(const std::string& Heading) {
    QString Anchor;
    // The text is trimmed and lower-cased first; " Cost & Pages " gives "cost--pages": the "&" is
    // dropped and both spaces around it become hyphens.
    for (const QChar C : QString::fromStdString(Heading).trimmed().toLower()) {
        if (C.isLetterOrNumber() || C == '-' || C == '_')
            Anchor += C;
        else if (C == ' ')
            Anchor += '-';
    }
    return Anchor.toStdString();
}

namespace {

// Names every heading block after its text, numbering repeats.
void AnchorHeadings(QTextDocument& Document) {
    std::map<std::string, int> Seen;
    for (QTextBlock Block = Document.begin(); Block.isValid(); Block = Block.next()) {
        // Skips blocks that are not headings and empty headings; a block's length counts its
        // closing separator, so a length of 1 means no text.
        if (Block.blockFormat().headingLevel() == 0 || Block.length() <= 1) continue;
        std::string Name = HeadingAnchor(Block.text().toStdString());
        // Seen counts each name: the first "setup" keeps its name, the second becomes "setup-1"
        // and the third "setup-2".
        const int Repeat = Seen[Name]++;
        if (Repeat > 0) Name += "-" + std::to_string(Repeat);
        QTextCursor Cursor(Block);
        // Selects the whole heading text, so the anchor covers all of it.
        Cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat Format;
        Format.setAnchor(true);
        Format.setAnchorNames({QString::fromStdString(Name)});
        // Merging keeps the heading's own character format and only adds the anchor.
        Cursor.mergeCharFormat(Format);
    }
}

}  // namespace

TManualViewer::TManualViewer(QWidget* AParent, const std::string& AFile) : QDialog(AParent) {
    setWindowTitle(QString("%1 User Manual").arg(ProductName));
    auto* Layout = new QVBoxLayout(this);
    FBrowser = new QTextBrowser(this);
    FBrowser->setObjectName("Manual");
    // Clicks go to OpenLink instead of the browser loading the target itself.
    FBrowser->setOpenLinks(false);
    connect(FBrowser, &QTextBrowser::anchorClicked, this, &TManualViewer::OpenLink);
    const QFileInfo Info(QString::fromStdString(AFile));
    // Pictures are named relative to the manual's folder.
    FBrowser->setSearchPaths({Info.absolutePath()});
    QFile File(Info.absoluteFilePath());
    // If the file cannot be opened, the viewer shows an empty browser.
    if (File.open(QIODevice::ReadOnly)) {
        // Raw HTML stays text: "<TAB>" or "<name>" in a sentence must not
        // swallow what follows.
        QTextDocument::MarkdownFeatures Features(QTextDocument::MarkdownDialectGitHub);
        Features |= QTextDocument::MarkdownNoHTML;
        FBrowser->document()->setMarkdown(QString::fromUtf8(File.readAll()), Features);
        AnchorHeadings(*FBrowser->document());
        FBrowser->moveCursor(QTextCursor::Start);  // open at the top
    }
    Layout->addWidget(FBrowser);
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Layout->addWidget(Buttons);
    resize(900, 700);
}

void TManualViewer::OpenLink(const QUrl& Link) {
    // "#install" has an empty path and a fragment, so it scrolls; "page.md#install" has a path and
    // is passed to openUrl.
    if (Link.isRelative() && Link.path().isEmpty() && Link.hasFragment()) {
        FBrowser->scrollToAnchor(Link.fragment());
        return;
    }
    QDesktopServices::openUrl(Link);
}
