// Help > User Manual: the whole manual renders (every heading, every
// picture), its contents links lead somewhere, raw HTML in a sentence does
// not swallow the rest, and the console finds the manual where its package
// or the build tree puts it.
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QtTest>
#include <set>

#include "ConsoleSettings.h"
#include "ManualViewer.h"

namespace {

// The headings of a Markdown text, outside code blocks, without their marks.
QStringList SourceHeadings(const QString& Markdown) {
    QStringList Headings;
    bool InFence = false;
    // Walks the text line by line. A line starting with three backticks flips InFence before the
    // check, so a fence's own opening and closing lines are skipped as well as the lines between
    // them. Only lines that start with '#' outside a fence count as headings.
    for (const QString& Line : Markdown.split('\n')) {
        if (Line.startsWith("```")) InFence = !InFence;
        if (InFence || !Line.startsWith('#')) continue;
        QString Text = Line;
        // Strips the leading hashes and the spaces after them, then every backtick and asterisk,
        // then trims. For example "## The `foo` *bar* " gives "The foo bar", which is how the
        // rendered heading reads.
        Text.remove(QRegularExpression("^#+\\s*")).remove('`').remove('*');
        Headings << Text.trimmed();
    }
    return Headings;
}

// The rendered counterpart of SourceHeadings: every block whose format carries a heading level
// above zero, in document order and trimmed, so the two lists can be compared one to one.
QStringList DocumentHeadings(const QTextDocument& Document) {
    QStringList Headings;
    for (QTextBlock Block = Document.begin(); Block.isValid(); Block = Block.next())
        if (Block.blockFormat().headingLevel() > 0) Headings << Block.text().trimmed();
    return Headings;
}

// Collects the anchor names set on any fragment of any block. A std::set merges duplicates and
// drops order, so tests compare whole sets or look names up.
std::set<QString> AnchorNames(const QTextDocument& Document) {
    std::set<QString> Names;
    for (QTextBlock Block = Document.begin(); Block.isValid(); Block = Block.next())
        for (auto It = Block.begin(); !It.atEnd(); ++It)
            for (const QString& Name : It.fragment().charFormat().anchorNames()) Names.insert(Name);
    return Names;
}

// One entry per image fragment, in document order, holding the image format's name, which is the
// resource path the browser loads. Duplicates are kept so the count can match the source's image
// links.
QStringList ImageNames(const QTextDocument& Document) {
    QStringList Names;
    for (QTextBlock Block = Document.begin(); Block.isValid(); Block = Block.next())
        for (auto It = Block.begin(); !It.atEnd(); ++It)
            if (It.fragment().charFormat().isImageFormat())
                Names << It.fragment().charFormat().toImageFormat().name();
    return Names;
}

QString ReadFile(const QString& Path) {
    QFile File(Path);
    // A missing or unreadable file gives an empty string rather than a failure, so callers judge
    // the content themselves.
    return File.open(QIODevice::ReadOnly) ? QString::fromUtf8(File.readAll()) : QString();
}

void WriteFile(const QString& Path, const QByteArray& Bytes) {
    // Parent folders are made first, so nested paths such as bin/manual/manual.md can be written
    // into an empty temporary folder.
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile File(Path);
    // QVERIFY returns from this helper on failure: the test is marked failed, but the caller
    // carries on after the call.
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write(Bytes);
}

}  // namespace

class HelpTest : public QObject {
    Q_OBJECT

private slots:
    void WholeManualRenders() {
        const std::string Manual = FindManualFile();
        // An empty path means no manual was found; FindManualFile(Bin) below returns an empty
        // string in that case.
        QVERIFY2(!Manual.empty(), "no manual beside the test program");
        const QString Source = ReadFile(QString::fromStdString(Manual));
        TManualViewer Viewer(nullptr, Manual);
        const QTextDocument& Document = *Viewer.Browser()->document();

        // Every heading, in order: nothing after a raw "<TAB>" is lost.
        const QStringList Expected = SourceHeadings(Source);
        // More than 30 headings guards against an empty or cut-short source, where the comparison
        // below would pass with little checked.
        QVERIFY(Expected.size() > 30);
        QCOMPARE(DocumentHeadings(Document), Expected);
        // The placeholder '<name>' must appear as text rather than being taken for a tag and
        // dropped.
        QVERIFY(Viewer.Browser()->toPlainText().contains("'<name>'"));

        // Every picture is there and loads.
        const QStringList Images = ImageNames(Document);
        // Each "](images/" link in the source must yield exactly one image fragment.
        QCOMPARE(Images.size(), int(Source.count("](images/")));
        for (const QString& Name : Images) {
            // The loaded resource may come back as an image, a pixmap or raw bytes. Any one of the
            // three that decodes counts as loaded, and the name is printed when none does.
            const QVariant Loaded = Viewer.Browser()->loadResource(QTextDocument::ImageResource, QUrl(Name));
            QVERIFY2(!qvariant_cast<QImage>(Loaded).isNull() || !qvariant_cast<QPixmap>(Loaded).isNull() ||
                         !QImage::fromData(Loaded.toByteArray()).isNull(),
                     qPrintable(Name));
        }

        // Every contents link names an anchor; following one scrolls there.
        const std::set<QString> Anchors = AnchorNames(Document);
        // Captures the target of a Markdown link that starts with '#'. For example "[Quick
        // start](#quick-start)" captures "quick-start".
        QRegularExpression Link("\\]\\(#([^)]+)\\)");
        int Links = 0;
        // Links is counted in the loop's increment, once per match; the next() call inside moves
        // the iterator.
        for (auto It = Link.globalMatch(Source); It.hasNext(); ++Links) {
            const QString Target = It.next().captured(1);
            QVERIFY2(Anchors.count(Target), qPrintable(Target));
        }
        QVERIFY(Links > 20);
        // The viewer is sized and shown so the browser has a scroll range. Before any link is
        // followed, the view sits at the top.
        Viewer.resize(700, 500);
        Viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Viewer));
        QCOMPARE(Viewer.Browser()->verticalScrollBar()->value(), 0);
        Viewer.OpenLink(QUrl("#troubleshooting-and-limits"));
        // QTRY_VERIFY polls, because the scroll to the anchor may only land after events are
        // processed.
        QTRY_VERIFY(Viewer.Browser()->verticalScrollBar()->value() > 0);
        const int Far = Viewer.Browser()->verticalScrollBar()->value();
        // Going back to an earlier heading must scroll up from the far position, which shows that
        // links move the view both ways.
        Viewer.OpenLink(QUrl("#quick-start"));
        QTRY_VERIFY(Viewer.Browser()->verticalScrollBar()->value() < Far);
    }

    // What the manual tells an administrator matches what the console and
    // SQLite do: the settings file's real name, a backup that holds the rows.
    void ManualNamesRealFiles() {
        const QString Manual = ReadFile(QString::fromStdString(FindManualFile()));
        QString Settings = OpenConsoleSettings()->fileName();
        // The home folder is written as "~", the form the manual quotes between backticks.
        Settings.replace(QDir::homePath(), "~");
        QVERIFY2(Manual.contains("`" + Settings + "`"), qPrintable(Settings));
        QVERIFY(!Manual.contains("Quorvel.conf"));
        // A copy of a database in use may lack its newest rows (still in the -wal file).
        QVERIFY(Manual.contains("sqlite3 /var/lib/quorvel/Quorvel.db \".backup "));
        QVERIFY(Manual.contains("stop the\n  service (`sudo systemctl stop quorvel`) and copy `Quorvel.db`"));
    }

    void RawHtmlStaysText_data() {
        // Each row is a manual in which raw HTML-like text comes before a "## After" heading.
        // "shown" is what must still appear as text.
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("tag-like word") << "one \"date<TAB>text\" line\n\n## After"
                                       << "date<TAB>text";
        QTest::newRow("placeholder") << "printer '<name>' was started\n\n## After"
                                     << "'<name>'";
        QTest::newRow("html block") << "<div>\n\ntext\n\n## After"
                                    << "<div>";
    }
    void RawHtmlStaysText() {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        // The temporary folder and the manual in it are removed when Dir goes out of scope at the
        // end of the row.
        QTemporaryDir Dir;
        WriteFile(Dir.filePath("manual.md"), markdown.toUtf8());
        TManualViewer Viewer(nullptr, Dir.filePath("manual.md").toStdString());
        QVERIFY2(Viewer.Browser()->toPlainText().contains(shown),
                 qPrintable(Viewer.Browser()->toPlainText()));
        // "After" must be the only heading: the raw text before it did not swallow the heading
        // into an HTML block.
        QCOMPARE(DocumentHeadings(*Viewer.Browser()->document()), QStringList{"After"});
    }

    void HeadingAnchors_data() {
        // The rows show the rule HeadingAnchor keeps. Text goes to lower case and spaces become
        // hyphens. Brackets, apostrophes, colons and commas are dropped. Hyphens and underscores
        // stay.
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("anchor");
        QTest::newRow("plain") << "Quick start"
                               << "quick-start";
        QTest::newRow("brackets") << "Installing on a print server (Debian package)"
                                  << "installing-on-a-print-server-debian-package";
        QTest::newRow("apostrophes and colon") << "The service's account: root or CUPS's system group"
                                               << "the-services-account-root-or-cupss-system-group";
        QTest::newRow("commas") << "Console: alerts, reports"
                                << "console-alerts-reports";
        QTest::newRow("hyphen and underscore kept") << "Add-on my_name"
                                                    << "add-on-my_name";
    }
    void HeadingAnchors() {
        QFETCH(QString, heading);
        QFETCH(QString, anchor);
        // HeadingAnchor works on std::string alone, so no viewer is needed here.
        QCOMPARE(QString::fromStdString(HeadingAnchor(heading.toStdString())), anchor);
    }

    void RepeatedHeadingsGetNumberedAnchors() {
        QTemporaryDir Dir;
        // Three headings share the text "Notes". The first keeps the plain anchor "notes", and the
        // later ones get "-1" and "-2" appended.
        WriteFile(Dir.filePath("manual.md"), "# Top\n\n## Notes\n\n## Notes\n\n## Notes\n");
        TManualViewer Viewer(nullptr, Dir.filePath("manual.md").toStdString());
        const std::set<QString> Anchors = AnchorNames(*Viewer.Browser()->document());
        QCOMPARE(Anchors, (std::set<QString>{"top", "notes", "notes-1", "notes-2"}));
    }

    // The package's layout (bin/ and share/quorvel-console/manual) and the
    // build tree's (manual/ beside the program); the package's wins.
    void FindsTheManualBesideTheProgram() {
        QTemporaryDir Prefix;
        const QString Bin = Prefix.filePath("bin");
        QDir().mkpath(Bin);
        // An empty bin folder holds no manual, so the result is an empty path.
        QCOMPARE(FindManualFile(Bin), std::string());
        WriteFile(Bin + "/manual/manual.md", "# Build tree\n");
        // With only the build tree's manual/ folder beside the program, that manual is found.
        QCOMPARE(FindManualFile(Bin), (Bin + "/manual/manual.md").toStdString());
        const QString Installed = Prefix.filePath("share/quorvel-console/manual/manual.md");
        WriteFile(Installed, "# Installed\n");
        // Once the installed manual under share/ also exists, it is chosen over the build tree's.
        QCOMPARE(FindManualFile(Bin), Installed.toStdString());
        // Pictures beside the installed manual load.
        QImage Picture(4, 4, QImage::Format_RGB32);
        Picture.fill(Qt::red);
        QDir().mkpath(Prefix.filePath("share/quorvel-console/manual/images/console"));
        QVERIFY(Picture.save(Prefix.filePath("share/quorvel-console/manual/images/console/p.png")));
        // The installed manual is rewritten to link the picture. The relative path must load from
        // the folder of the manual found.
        WriteFile(Installed, "# Installed\n\n![p](images/console/p.png)\n");
        TManualViewer Viewer(nullptr, FindManualFile(Bin));
        const QVariant Loaded =
            Viewer.Browser()->loadResource(QTextDocument::ImageResource, QUrl("images/console/p.png"));
        QVERIFY(!Loaded.isNull());
    }
};

// QTEST_MAIN gives a main with an application object, so the widgets can be created, and runs
// every private slot in declaration order.
QTEST_MAIN(HelpTest)
#include "HelpTest.moc"
