// The lists' columns against the real QuorvelCore on a seeded database: on a
// first show every column is as wide as its texts (up to a limit), the widths
// the user leaves are kept for the next start, and a cell cut by its column
// shows its whole text as a tooltip.
#include <sqlite3.h>

#include <QHeaderView>
#include <QHelpEvent>
#include <QTableView>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

#include "AlertManagerForm.h"
#include "ColumnFit.h"
#include "ConsoleTestSupport.h"
#include "CutTextTips.h"
#include "EventLogViewForm.h"
#include "HistoryModel.h"
#include "HistoryViews.h"
#include "PaneForm.h"
#include "ServiceDatabase.h"

using namespace guitest;

namespace {

const QString LongDocument =
    "Minutes of the board meeting on the new print accounting rules, with every appendix and the "
    "final version of the budget.pdf";
const QString LongEvent =
    "A long event text that no default column shows whole: the printer Office was added, its prices "
    "were set and the queue was watched again after a restart of the print server";

// Whether each shown column is wide enough for every text in it, or at the limit.
QString FirstUnfit(const QAbstractItemView& View, const QHeaderView& Header) {
    const QAbstractItemModel& Model = *View.model();
    for (int Column = 0; Column < Model.columnCount(); ++Column) {
        if (Header.isSectionHidden(Column) || Header.sectionSize(Column) >= TColumnFit::DefaultMaxWidth)
            continue;
        for (int Row = 0; Row < Model.rowCount(); ++Row)
            if (TCutTextTips::IsCut(View, Model.index(Row, Column)))
                return Model.headerData(Column, Qt::Horizontal).toString() + ": " +
                       Model.index(Row, Column).data().toString();
    }
    return {};
}

// The tooltip shown when the mouse rests on a cell.
QString ToolTipOf(QAbstractItemView& View, const QModelIndex& Index) {
    // A hidden tip fades out for a while; the next one starts from none.
    QToolTip::hideText();
    for (int Wait = 0; Wait < 100 && QToolTip::isVisible(); ++Wait) QTest::qWait(20);
    const QPoint At = View.visualRect(Index).center();
    QHelpEvent Event(QEvent::ToolTip, At, View.viewport()->mapToGlobal(At));
    QApplication::sendEvent(View.viewport(), &Event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

int RowOf(const QAbstractItemModel& Model, int Column, const QString& Text) {
    for (int Row = 0; Row < Model.rowCount(); ++Row)
        if (Model.index(Row, Column).data().toString() == Text) return Row;
    return -1;
}

}  // namespace

class ColumnsTest : public QObject {
    Q_OBJECT

    QTemporaryDir FSettingsDir;
    TServiceProcess FService;

    std::unique_ptr<TPaneForm> OpenPane() { return OpenShownPane(FService.HostText(), "Office", 1200, 700); }

private slots:
    void initTestCase() {
        UsePrivateSettings(FSettingsDir.path());
        QVERIFY(FService.Start());
        FService.Stop();
        ExecSQL(FService.DataFolder() + "/Quorvel.db",
                "INSERT INTO PRINTER (ID, PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST) "
                "VALUES (1, 'Office', 0.10, 0.05, 0.20, 0.01);"
                "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, "
                "PAGE_COPIES, JOB_COLOR, JOB_DUPLEX, JOB_ID, PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID) VALUES "
                "('alice', 'WS-ALICE-LONGER-NAME', '" +
                    LongDocument.toStdString() +
                    "', datetime('now', 'localtime', '-1 hours'), 12, 3, 1, 1, 1, 297, 420, 1),"
                    "('bob', 'WS-BOB', 'Memo', datetime('now', 'localtime', '-3 days'), 1, 1, 0, 0, 2, 210, "
                    "297, 1);"
                    "UPDATE JOB SET PAGE_COUNT = PAGE_COUNT;");
        QVERIFY(FService.Start());
    }

    void HistoryFitsOnFirstShowAndKeepsWidthsAfter() {
        int RememberedDate = 0;
        {
            auto Pane = OpenPane();
            QVERIFY(Pane);
            auto* View = Pane->findChild<QTableView*>("History");
            QVERIFY(View);
            QTRY_COMPARE(View->model()->rowCount(), 2);
            QTRY_COMPARE(FirstUnfit(*View, *View->horizontalHeader()), QString());
            // The long document name is at the limit and cut: its tooltip is the whole name.
            const int Row = RowOf(*View->model(), hcDocument, LongDocument);
            QVERIFY(Row >= 0);
            QCOMPARE(View->horizontalHeader()->sectionSize(hcDocument), TColumnFit::DefaultMaxWidth);
            QCOMPARE(ToolTipOf(*View, View->model()->index(Row, hcDocument)), LongDocument);
            // A text that fits has none.
            QCOMPARE(ToolTipOf(*View, View->model()->index(Row, hcUserName)), QString());
            // The user's width is what the next start shows.
            RememberedDate = View->horizontalHeader()->sectionSize(hcDate) + 37;
            View->horizontalHeader()->resizeSection(hcDate, RememberedDate);
        }
        auto Pane = OpenPane();
        auto* View = Pane->findChild<QTableView*>("History");
        QTRY_COMPARE(View->model()->rowCount(), 2);
        QTest::qWait(300);
        QCOMPARE(View->horizontalHeader()->sectionSize(hcDate), RememberedDate);
    }

    // A manager's list: names and conditions whole on its first show.
    void ManagerListFits() {
        auto Client = std::make_unique<TCommClient>(FService.Port());
        Client->Connect("127.0.0.1");
        ExecCommand(*Client, XmlAddAlert, {"id", "name", "type", "value", "action", "target", "printer_id"},
                    {int32_t{0}, std::string("Confidential prints of the finance department"),
                     int32_t{atTitleText}, std::string("confidential, salary, bonus, dismissal"),
                     int32_t{aaEmail}, std::string("security-office@example.org"), int32_t{-1}});
        TServerSession Session(TServerSession::TOptions{});
        Session.Connect("127.0.0.1:" + std::to_string(FService.Port()), {});
        TAlertManagerForm Form(nullptr, Session, {});
        Form.show();
        QTreeView* View = Form.View();
        QTRY_COMPARE(View->model()->rowCount(), 1);
        QTRY_COMPARE(FirstUnfit(*View, *View->header()), QString());
    }

    void EventLogFitsAndShowsCutTexts() {
        ExecSQL(FService.DataFolder() + "/Quorvel.db",
                "DELETE FROM EVENT; INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_DATE, MESSAGE_TYPE) VALUES ('" +
                    LongEvent.toStdString() +
                    "', '2024-01-02 10:15:00', 1), ('short', '2024-01-03 11:00:00', 0)");
        TServerSession Session(TServerSession::TOptions{});
        Session.Connect("127.0.0.1:" + std::to_string(FService.Port()), {});
        TEventLogViewForm Viewer(nullptr, Session, false, false);
        Viewer.resize(600, 300);
        Viewer.show();
        Viewer.LoadEvents();
        QTreeView* View = Viewer.View();
        QTRY_COMPARE(View->model()->rowCount(), 2);
        // The date column shows its dates whole.
        for (int Row = 0; Row < 2; ++Row)
            QTRY_VERIFY(!TCutTextTips::IsCut(*View, View->model()->index(Row, 0)));
        const int Row = RowOf(*View->model(), 1, LongEvent);
        QVERIFY(Row >= 0);
        QVERIFY(TCutTextTips::IsCut(*View, View->model()->index(Row, 1)));
        QCOMPARE(ToolTipOf(*View, View->model()->index(Row, 1)), LongEvent);
    }
};

QTEST_MAIN(ColumnsTest)
#include "ColumnsTest.moc"
