// The console's connection client and data items: ExecCommand's argument
// writes, ForEachItem, the connection-error path, the report data operations
// and the remembered-connections text.
#include <QtTest>
#include <sstream>

#include "CommonRecordIO.h"
#include "CommonReportWriters.h"
#include "CommonVersion.h"
#include "ConnParams.h"
#include "ConsoleReportItem.h"
#include "ConsoleTestSupport.h"
#include "EmailAddress.h"
#include "PrinterEntry.h"

using namespace guitest;

namespace {

// Runs F and returns the message of the std::exception it throws, or "<no error>" when it returns;
// an exception of another type passes on.
std::string ErrorOf(const std::function<void()>& F) {
    try {
        F();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "<no error>";
}

// Text between <name> and </name> of the first such element.
std::string ElementText(const std::string& Doc, const std::string& Name) {
    // Only a plain opening tag matches; Start skips "<", the name and ">", so in "<n>5</n>" Start
    // is 3 and the text is "5".
    const size_t B = Doc.find("<" + Name + ">");
    if (B == std::string::npos) return "<missing>";
    const size_t Start = B + Name.size() + 2;
    // With no closing tag, find gives npos and substr takes the rest of the document.
    return Doc.substr(Start, Doc.find("</" + Name + ">", Start) - Start);
}

}  // namespace

// Each slot talks over a local port either to a TStandInService, whose Handler builds the reply
// and whose LastRequest is read for the elements sent, or to the real service process.
class ClientTest : public QObject {
    Q_OBJECT

private slots:
    // Fourteen names and values, one of each kind; the int8_t under "bad" is the only one the
    // checks below expect to be refused.
    void ArgumentsAreWrittenByKind() {
        TStandInService StandIn;
        TCommClient Client(StandIn.Port());
        Client.SetOnServerError([](const std::string&) {});
        Client.Connect("127.0.0.1");
        TMessageRecorder Boxes;
        ExecCommand(Client, XmlGetRunTimeInfo,
                    {"i16", "i32", "u8", "u16", "u32", "f", "d", "money", "when", "flag", "i64", "u64",
                     "text", "bad"},
                    {int16_t{-5}, int32_t{-70000}, uint8_t{200}, uint16_t{60000}, uint32_t{4000000000u}, 1.5f,
                     0.25, TCurrency::FromRaw(1500), TArgDateTime{45000.5}, true, int64_t{-9000000000},
                     uint64_t{12}, std::string("a&b"), int8_t{1}});
        // The uint32_t 4000000000 is expected as its signed 32-bit value, 4000000000 − 4294967296
        // = −294967296, and raw money 1500 as 0.15, that is raw units of 1/10000.
        struct Case {
            const char* Name;
            const char* Text;
        } Cases[] = {
            {"i16", "-5"},         {"i32", "-70000"},      {"u8", "200"}, {"u16", "60000"},
            {"u32", "-294967296"}, {"f", "1.5"},           {"d", "0.25"}, {"money", "0.15"},
            {"flag", "1"},         {"i64", "-9000000000"}, {"u64", "12"}, {"text", "a&amp;b"},
        };
        for (const auto& C : Cases) QCOMPARE(ElementText(StandIn.LastRequest, C.Name), std::string(C.Text));
        QCOMPARE(ElementText(StandIn.LastRequest, "when"), XmlDateTimeToText(45000.5));
        // The unsupported kind is refused once and left out; the others went.
        QCOMPARE(Boxes.Texts(), std::vector<std::string>{"Argument of unknown type"});
        QCOMPARE(ElementText(StandIn.LastRequest, "bad"), std::string("<missing>"));
    }

    void ForEachItemVisitsRecordsAndRestoresPosition() {
        TStandInService StandIn;
        StandIn.Handler = [](TCommandReader& R, TCommandWriter& W) {
            R.SelectArgs();
            for (int I = 0; I < R.ReadInteger("count"); ++I) {
                TXMLSavePointGuard G(W);
                W.AddNode("item");
                W.WriteInteger("n", I);
            }
        };
        TCommClient Client(StandIn.Port());
        Client.SetOnServerError([](const std::string&) {});
        Client.Connect("127.0.0.1");

        int Calls = 0;
        // A count of 0 gives a reply without items, so the action is never called.
        ExecCommand(Client, XmlEnumMonPrinters, {"count"}, {int32_t{0}});
        ForEachItem(Client, [&](TCommandReader&) { ++Calls; });
        QCOMPARE(Calls, 0);

        ExecCommand(Client, XmlEnumMonPrinters, {"count"}, {int32_t{3}});
        std::vector<int> Seen;
        // An action that fails still leaves the reader on the data element.
        QCOMPARE(ErrorOf([&] {
                     ForEachItem(Client, [&](TCommandReader& r) {
                         Seen.push_back(r.ReadInteger("n"));
                         // Throwing on the second item ends the first walk with Seen holding 0 and
                         // 1.
                         if (Seen.size() == 2) throw Exception("stop");
                     });
                 }),
                 std::string("stop"));
        QCOMPARE(Client.Reader().CurrentNodeName(), std::string("data"));
        ForEachItem(Client, [&](TCommandReader& R) { Seen.push_back(R.ReadInteger("n")); });
        // The second walk starts again from the first item: 0, 1 from the failed walk, then 0, 1,
        // 2.
        QCOMPARE(Seen, (std::vector<int>{0, 1, 0, 1, 2}));
    }

    // A failed status goes to the server-error handler while ExecCommand returns normally with the
    // reader on data; a call without a connection goes to the connection-error handler and also
    // throws.
    void ServerErrorGoesOnAndConnectionErrorEndsTheCall() {
        TStandInService StandIn;
        StandIn.Handler = [](TCommandReader&, TCommandWriter& W) {
            W.SetStatus(false);
            W.SetStatusMessage("Printer with ID = 9 was not found");
        };
        TCommClient Client(StandIn.Port());
        std::vector<std::string> ServerErrors;
        Client.SetOnServerError([&](const std::string& M) { ServerErrors.push_back(M); });
        std::vector<std::string> ConnectionErrors;
        Client.SetOnConnectionError([&](const std::exception& E) { ConnectionErrors.push_back(E.what()); });
        Client.Connect("127.0.0.1");
        ExecCommand(Client, XmlDelPrinter, {"printer_id"}, {int32_t{9}});
        QCOMPARE(ServerErrors, std::vector<std::string>{"Printer with ID = 9 was not found"});
        QVERIFY(ConnectionErrors.empty());
        QCOMPARE(Client.Reader().CurrentNodeName(), std::string("data"));

        // A handler that returns normally does not let the caller read a stale reply.
        Client.Disconnect();
        QCOMPARE(ErrorOf([&] { ExecCommand(Client, XmlEnumMonPrinters); }), std::string("Not connected"));
        // The handler received the error once, with the same text the caller caught.
        QCOMPARE(ConnectionErrors, std::vector<std::string>{"Not connected"});
    }

    void ServiceThatNeverAnswersTimesOut() {
        // Accepted by the kernel, never read or answered.
        const int Listener = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address has port 0, so the kernel picks a free port, which getsockname reads
        // back for the client.
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Len = sizeof A;
        bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A);
        listen(Listener, 4);
        getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Len);
        TCommClient Client(ntohs(A.sin_port));
        Client.SetOnServerError([](const std::string&) {});
        // With a 300 ms idle limit, the listener that never answers produces the timeout quickly.
        Client.SetIdleTimeoutMs(300);
        std::string Reported;
        // The handler records the message and throws ESilentAbort, which leaves ExecCommand and is
        // caught below.
        Client.SetOnConnectionError([&](const std::exception& E) {
            Reported = E.what();
            throw ESilentAbort();
        });
        Client.Connect("127.0.0.1");
        bool Aborted = false;
        try {
            ExecCommand(Client, XmlGetQueue, {"printer_id"}, {int32_t{-1}});
        } catch (const ESilentAbort&) {
            Aborted = true;
        }
        // Closed before the checks, since a failing QVERIFY returns from the slot at once.
        close(Listener);
        QVERIFY(Aborted);
        QCOMPARE(Reported, std::string("Cannot receive response: Connection timed out (10060)"));
        // After the timeout the client no longer counts as connected.
        QVERIFY(!Client.Connected());
    }

    // Costs become fixed-point values of four decimals: 0.1235 is raw 1235, 2 is 20000, −0.01 is
    // −100, and 0.00005 is raw 0.5, rounded to the even 0.
    void PrinterRecordCostsAreFixedPoint() {
        TStandInService StandIn;
        StandIn.Handler = [](TCommandReader&, TCommandWriter& W) {
            W.AddNode("printer");
            W.WriteInteger("id", 4);
            W.WriteString("name", "Office");
            W.WriteBool("active", true);
            W.WriteBool("paused", true);
            W.AddNode("costs");
            W.WriteFloat("basecost", 0.1235);
            W.WriteFloat("colorcost", 0.00005);  // a half: to even
            W.WriteFloat("largecost", 2);
            W.WriteFloat("duplexcost", -0.01);
        };
        TCommClient Client(StandIn.Port());
        Client.SetOnServerError([](const std::string&) {});
        Client.Connect("127.0.0.1");
        ExecCommand(Client, XmlEnumMonPrinters);
        TPrinterEntry Printer;
        // ForEachItem visits the single printer element and ReadPrinterRecord fills Printer from
        // it.
        ForEachItem(Client, [&](TCommandReader& R) { ReadPrinterRecord(R, Printer); });
        QCOMPARE(Printer.PrinterID(), 4);
        QCOMPARE(Printer.PrinterName(), std::string("Office"));
        QVERIFY(Printer.Active() && Printer.Paused());
        QCOMPARE(Printer.Costs().BaseCost.Raw(), int64_t{1235});
        QCOMPARE(Printer.Costs().ColorCost.Raw(), int64_t{0});
        QCOMPARE(Printer.Costs().LargeCost.Raw(), int64_t{20000});
        QCOMPARE(Printer.Costs().DuplexCost.Raw(), int64_t{-100});
    }

    // HistoryRows is captured by reference, so the same handler answers with no rows first and two
    // rows later; any command other than XmlSelHistory gets a reply with nothing written.
    void ReportDataFromTheService() {
        TStandInService StandIn;
        int HistoryRows = 0;
        StandIn.Handler = [&](TCommandReader& R, TCommandWriter& W) {
            if (R.Command() != XmlSelHistory) return;
            for (int I = 0; I < HistoryRows; ++I) {
                TXMLSavePointGuard G(W);
                W.AddNode("job");
                W.WriteString("user", "alice");
                W.WriteString("title", "Quarterly");
                W.WriteInteger("pages", 3);
                W.WriteInteger("copies", 2);
                W.WriteFloat("cost", 0.6);
            }
        };
        TCommClient Client(StandIn.Port());
        Client.SetOnServerError([](const std::string&) {});
        Client.Connect("127.0.0.1");
        std::vector<std::string> Refusals;
        TConsoleReportItem Report;
        Report.Queries = ReportQueries(Client, Refusals);
        // A custom period from 45000 to 45010, whose start must appear as date_from in the
        // request.
        Report.SetReportPeriod(rpCustom);
        Report.SetCustomDateFrom(45000);
        Report.SetCustomDateTo(45010);
        TPrinterEntry Printer(TPrinterInfo{7, "Office", {}});

        std::ostringstream Empty;
        auto Writer = CreateReportWriter(rfCSV, Empty);
        // With no rows the CSV writer receives nothing, so the stream stays empty.
        Report.QueryDetailed(Printer, *Writer);
        QVERIFY(Empty.str().empty());  // no records: no section
        // The detailed query is never limited and carries the report's dates.
        QCOMPARE(ElementText(StandIn.LastRequest, "printer_id"), std::string("7"));
        QCOMPARE(ElementText(StandIn.LastRequest, "rows"), std::string("-1"));
        QCOMPARE(ElementText(StandIn.LastRequest, "date_from"), XmlDateTimeToText(45000));

        HistoryRows = 2;
        // ViewSizeFormatProvider is a global hook; it is set for the filled query and cleared
        // afterwards so later slots do not see it.
        ViewSizeFormatProvider = [] { return sfSizeMm; };
        std::ostringstream Filled;
        auto Writer2 = CreateReportWriter(rfCSV, Filled);
        Report.QueryDetailed(Printer, *Writer2);
        QVERIFY2(Filled.str().find("Quarterly") != std::string::npos, Filled.str().c_str());
        QVERIFY2(Filled.str().find("alice") != std::string::npos, Filled.str().c_str());
        ViewSizeFormatProvider = nullptr;
    }

    // The quota status report from the service's one reply, with the
    // printer's name from the printer list.
    void QuotaStatusReportFromTheService() {
        // Answers the printer list with printer 3 named Lab, and the quota query with two lines:
        // ann on a soft group page quota past its limit, and bob with only an account balance.
        TStandInService StandIn;
        StandIn.Handler = [&](TCommandReader& R, TCommandWriter& W) {
            if (R.Command() == XmlEnumMonPrinters) WritePrinter(W, TPrinterRecord{3, "Lab", true, false, {}});
            if (R.Command() != XmlGetQuotaStatus) return;
            TQuotaStatusRecord Ann;
            Ann.User = "ann";
            Ann.QuotaID = 1;
            Ann.Scope = "group";
            Ann.Target = "staff";
            Ann.PrinterID = 3;
            Ann.Period = "week";
            Ann.HasPageLimit = true;
            Ann.PageLimit = 50;
            Ann.PagesUsed = 55;
            Ann.PagesLeft = -5;
            Ann.Hard = false;
            TQuotaStatusRecord Bob;
            Bob.User = "bob";
            Bob.HasAccount = true;
            Bob.Balance = TCurrency::FromRaw(125000);
            for (const TQuotaStatusRecord& Line : {Ann, Bob})
                WriteRecord(W, QuotaStatusElement, QuotaStatusFields, Line);
        };
        TCommClient Client(StandIn.Port());
        Client.SetOnServerError([](const std::string&) {});
        Client.Connect("127.0.0.1");
        std::vector<std::string> Refusals;
        TConsoleReportItem Report;
        Report.Queries = ReportQueries(Client, Refusals);
        Report.SetReportType(rtQuotaStatus);
        std::ostringstream Out;
        Report.Execute(rfCSV, Out);
        const std::string Csv = Out.str();
        // In ann's line the scope and target are joined by a blank, printer 3 shows as its name
        // Lab, Hard false shows as soft, then come limit 50, used 55 and left −5.
        QVERIFY2(Csv.find("\"ann\",\"group staff\",\"Lab\",\"week\",\"soft\",50,55,-5,") != std::string::npos,
                 Csv.c_str());
        // bob has no quota, so every quota column is an empty quoted text.
        QVERIFY2(Csv.find("\"bob\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",") != std::string::npos,
                 Csv.c_str());
        // Raw 125000 is 12.5 in the four-decimal form, so "12" appears in the text.
        QVERIFY2(Csv.find("12") != std::string::npos, Csv.c_str());  // bob's balance
        // No refusal was collected into the vector handed to ReportQueries.
        QVERIFY(Refusals.empty());
    }

    // Runs against the real service process on DefaultServicePort with compression on; any status
    // error the service reports fails the slot.
    void RealServiceAnswersTheConsole() {
        TServiceProcess Service;
        QVERIFY(Service.Start());
        TCommClient Client(DefaultServicePort);
        Client.SetOnServerError([](const std::string& M) { QFAIL(M.c_str()); });
        Client.SetUseCompression(true);
        Client.Connect(Service.HostText());
        ExecCommand(Client, XmlGetRunTimeInfo);
        // The service must report the same version text as the console's own file version.
        QCOMPARE(Client.Reader().ReadString("version"), GetFileVersionText());
        std::vector<std::string> Refusals;
        TConsoleReportItem Report;
        Report.Queries = ReportQueries(Client, Refusals);
        TBasePrinterList Printers;
        // The list starts with one entry, so a count of 0 shows GetPrinterList replaced the
        // content rather than adding to it.
        Printers.AddNew<TPrinterEntry>();
        Report.GetPrinterList(Printers);
        QCOMPARE(Printers.Count(), 0);  // a new service monitors nothing
    }

    // Each row holds a stored text, what FromText makes of it as host|printer|save|password per
    // connection, and what ToText writes back.
    void RememberedConnectionsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");  // host|printer|save|password; ...
        QTest::addColumn<QString>("written");
        QTest::newRow("default") << DefaultServersText << "localhost||1|;" << DefaultServersText;
        QTest::newRow("saved password, blank in printer name")
            << R"("HostName=srv1,""PrinterName=Office A"",SavePassword=True,Password=s3cret")"
            << "srv1|Office A|1|s3cret;"
            << R"("HostName=srv1,""PrinterName=Office A"",SavePassword=True,Password=s3cret")";
        QTest::newRow("names in any case and order") << R"("password=pw,savepassword=TRUE,HOSTNAME=Srv2")"
                                                     << "Srv2||1|pw;"
                                                     << R"("HostName=Srv2,SavePassword=True,Password=pw")";
        QTest::newRow("password not saved is not written")
            << R"("HostName=srv3,SavePassword=False,Password=leaked")"
            << "srv3||0|leaked;"
            << R"("HostName=srv3,SavePassword=False")";
        QTest::newRow("empty unsaved password is written as saved") << R"("HostName=srv4,SavePassword=False")"
                                                                    << "srv4||0|;"
                                                                    << R"("HostName=srv4,SavePassword=True")";
        // 2 reads as true, 0 and yes as false; the unsaved passwords y and z are dropped on
        // writing.
        QTest::newRow("numbers and junk for SavePassword")
            << R"("HostName=a,SavePassword=2,Password=x","HostName=b,SavePassword=0,Password=y","HostName=c,SavePassword=yes,Password=z")"
            << "a||1|x;b||0|y;c||0|z;"
            << R"("HostName=a,SavePassword=True,Password=x","HostName=b,SavePassword=False","HostName=c,SavePassword=False")";
        // The outer text unquotes to HostName=srv5,SavePassword=True,"Password=a,""b" and the
        // inner one to the password a,"b, so quotes are needed at both levels when it is written.
        QTest::newRow("quotes and commas in a password")
            << R"("HostName=srv5,SavePassword=True,""Password=a,""""b""")"
            << "srv5||1|a,\"b;"
            << R"("HostName=srv5,SavePassword=True,""Password=a,""""b""")";
        // A connection with a single pair has no comma, so the outer text leaves it unquoted.
        QTest::newRow("missing host name") << R"("SavePassword=True")"
                                           << "||1|;"
                                           << R"(SavePassword=True)";
        // An empty text gives no connections and is written back as empty.
        QTest::newRow("empty text") << ""
                                    << ""
                                    << "";
    }
    void RememberedConnectionsText() {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QFETCH(QString, written);
        TConnParamsList List;
        // A stale entry goes in first, so the check shows FromText replaces the list rather than
        // appending; the aggregate order is HostName, Password, PrinterName, SavePassword.
        List.push_back({"stale", "", "", true});
        List.FromText(text.toStdString());
        std::string Seen;
        for (const TConnParams& P : List)
            Seen += P.HostName + "|" + P.PrinterName + "|" + (P.SavePassword ? "1" : "0") + "|" + P.Password +
                    ";";
        QCOMPARE(QString::fromStdString(Seen), parsed);
        QCOMPARE(QString::fromStdString(List.ToText()), written);
        // Kept in the keyring: the text carries no password at all.
        TConnParamsList WithoutPasswords;
        // Written without passwords and read back, every connection has an empty password.
        WithoutPasswords.FromText(List.ToText(false));
        for (const TConnParams& P : WithoutPasswords) QCOMPARE(P.Password, std::string());
    }

    // Rows for FromCommaText alone: a blank ends an unquoted item, a trailing comma adds an empty
    // item, and an empty text gives no items.
    void CommaTextReading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("plain") << "a,b,c" << QStringList{"a", "b", "c"};
        QTest::newRow("blanks end unquoted items") << " a b ,c" << QStringList{"a", "b", "c"};
        QTest::newRow("quoted") << R"("a b","x""y")" << QStringList{"a b", "x\"y"};
        QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void CommaTextReading() {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QStringList Seen;
        for (const auto& I : FromCommaText(text.toStdString())) Seen << QString::fromStdString(I);
        QCOMPARE(Seen, items);
    }

    // HasAllPrintersItem is true for a list that holds AllPrintersItem() and false for one holding
    // only an ordinary entry.
    void EmailAndAllPrintersHelpers() {
        QVERIFY(LooksLikeEmail("ops@example.org"));
        QVERIFY(!LooksLikeEmail("ops.example.org"));
        TPrinterEntry Office;
        QVERIFY(!HasAllPrintersItem({&Office}));
        QVERIFY(HasAllPrintersItem({&Office, &AllPrintersItem()}));
        QCOMPARE(AllPrintersItem().PrinterID(), -1);
        QCOMPARE(AllPrintersItem().PrinterName(), std::string("All printers"));
    }
};

// QTEST_MAIN builds the application object and runs the slots in order, with each _data slot
// feeding the rows of its slot.
QTEST_MAIN(ClientTest)
#include "ClientTest.moc"
