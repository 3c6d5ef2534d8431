// The console's connection client and data items: ExecCommand's argument
// writes, ForEachItem, the connection-error path, the report data operations
// and the remembered-connections text.
#include <QtTest>
#include <sstream>

#include "CommonReportWriters.h"
#include "CommonVersion.h"
#include "ConnParams.h"
#include "ConsoleItems.h"
#include "ConsoleTestSupport.h"

using namespace guitest;

namespace {

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// Text between <name> and </name> of the first such element.
std::string ElementText(const std::string& doc, const std::string& name) {
    const size_t b = doc.find("<" + name + ">");
    if (b == std::string::npos) return "<missing>";
    const size_t start = b + name.size() + 2;
    return doc.substr(start, doc.find("</" + name + ">", start) - start);
}

}  // namespace

class ClientTest : public QObject {
    Q_OBJECT

private slots:
    void ArgumentsAreWrittenByKind() {
        TStandInService standIn;
        TCommClient client(standIn.Port());
        client.SetOnServerError([](const std::string&) {});
        client.Connect("127.0.0.1");
        TMessageRecorder boxes;
        ExecCommand(client, XmlGetRunTimeInfo,
                    {"i16", "i32", "u8", "u16", "u32", "f", "d", "money", "when", "flag", "i64", "u64",
                     "text", "bad"},
                    {int16_t{-5}, int32_t{-70000}, uint8_t{200}, uint16_t{60000}, uint32_t{4000000000u}, 1.5f,
                     0.25, TCurrency::FromRaw(1500), TArgDateTime{45000.5}, true, int64_t{-9000000000},
                     uint64_t{12}, std::string("a&b"), int8_t{1}});
        struct Case {
            const char* name;
            const char* text;
        } cases[] = {
            {"i16", "-5"},         {"i32", "-70000"},      {"u8", "200"}, {"u16", "60000"},
            {"u32", "-294967296"}, {"f", "1.5"},           {"d", "0.25"}, {"money", "0.15"},
            {"flag", "1"},         {"i64", "-9000000000"}, {"u64", "12"}, {"text", "a&amp;b"},
        };
        for (const auto& c : cases) QCOMPARE(ElementText(standIn.LastRequest, c.name), std::string(c.text));
        QCOMPARE(ElementText(standIn.LastRequest, "when"), XmlDateTimeToText(45000.5));
        // The unsupported kind is refused once and left out; the others went.
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Argument of unknown type"});
        QCOMPARE(ElementText(standIn.LastRequest, "bad"), std::string("<missing>"));
    }

    void ForEachItemVisitsRecordsAndRestoresPosition() {
        TStandInService standIn;
        standIn.Handler = [](TCommandReader& r, TCommandWriter& w) {
            r.SelectArgs();
            for (int i = 0; i < r.ReadInteger("count"); ++i) {
                TXMLSavePointGuard g(w);
                w.AddNode("item");
                w.WriteInteger("n", i);
            }
        };
        TCommClient client(standIn.Port());
        client.SetOnServerError([](const std::string&) {});
        client.Connect("127.0.0.1");

        int calls = 0;
        ExecCommand(client, XmlEnumMonPrinters, {"count"}, {int32_t{0}});
        ForEachItem(client, [&](TCommandReader&) { ++calls; });
        QCOMPARE(calls, 0);

        ExecCommand(client, XmlEnumMonPrinters, {"count"}, {int32_t{3}});
        std::vector<int> seen;
        // An action that fails still leaves the reader on the data element.
        QCOMPARE(ErrorOf([&] {
                     ForEachItem(client, [&](TCommandReader& r) {
                         seen.push_back(r.ReadInteger("n"));
                         if (seen.size() == 2) throw Exception("stop");
                     });
                 }),
                 std::string("stop"));
        QCOMPARE(client.Reader().CurrentNodeName(), std::string("data"));
        ForEachItem(client, [&](TCommandReader& r) { seen.push_back(r.ReadInteger("n")); });
        QCOMPARE(seen, (std::vector<int>{0, 1, 0, 1, 2}));
    }

    void ServerErrorGoesOnAndConnectionErrorEndsTheCall() {
        TStandInService standIn;
        standIn.Handler = [](TCommandReader&, TCommandWriter& w) {
            w.SetStatus(false);
            w.SetStatusMessage("Printer with ID = 9 was not found");
        };
        TCommClient client(standIn.Port());
        std::vector<std::string> serverErrors;
        client.SetOnServerError([&](const std::string& m) { serverErrors.push_back(m); });
        std::vector<std::string> connectionErrors;
        client.SetOnConnectionError([&](const std::exception& e) { connectionErrors.push_back(e.what()); });
        client.Connect("127.0.0.1");
        ExecCommand(client, XmlDelPrinter, {"printer_id"}, {int32_t{9}});
        QCOMPARE(serverErrors, std::vector<std::string>{"Printer with ID = 9 was not found"});
        QVERIFY(connectionErrors.empty());
        QCOMPARE(client.Reader().CurrentNodeName(), std::string("data"));

        // A handler that returns normally does not let the caller read a stale reply.
        client.Disconnect();
        QCOMPARE(ErrorOf([&] { ExecCommand(client, XmlEnumMonPrinters); }), std::string("Not connected"));
        QCOMPARE(connectionErrors, std::vector<std::string>{"Not connected"});
    }

    void ServiceThatNeverAnswersTimesOut() {
        // Accepted by the kernel, never read or answered.
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 4);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        TCommClient client(ntohs(a.sin_port));
        client.SetOnServerError([](const std::string&) {});
        client.SetIdleTimeoutMs(300);
        std::string reported;
        client.SetOnConnectionError([&](const std::exception& e) {
            reported = e.what();
            throw ESilentAbort();
        });
        client.Connect("127.0.0.1");
        bool aborted = false;
        try {
            ExecCommand(client, XmlGetQueue, {"printer_id"}, {int32_t{-1}});
        } catch (const ESilentAbort&) {
            aborted = true;
        }
        close(listener);
        QVERIFY(aborted);
        QCOMPARE(reported, std::string("Cannot receive response: Connection timed out (10060)"));
        QVERIFY(!client.Connected());
    }

    void PrinterRecordCostsAreFixedPoint() {
        TStandInService standIn;
        standIn.Handler = [](TCommandReader&, TCommandWriter& w) {
            w.AddNode("printer");
            w.WriteInteger("id", 4);
            w.WriteString("name", "Office");
            w.WriteBool("active", true);
            w.WriteBool("paused", true);
            w.AddNode("costs");
            w.WriteFloat("basecost", 0.1235);
            w.WriteFloat("colorcost", 0.00005);  // a half: to even
            w.WriteFloat("largecost", 2);
            w.WriteFloat("duplexcost", -0.01);
        };
        TCommClient client(standIn.Port());
        client.SetOnServerError([](const std::string&) {});
        client.Connect("127.0.0.1");
        ExecCommand(client, XmlEnumMonPrinters);
        TPrinterEntry printer;
        ForEachItem(client, [&](TCommandReader& r) { ReadPrinterRecord(r, printer); });
        QCOMPARE(printer.PrinterID(), 4);
        QCOMPARE(printer.PrinterName(), std::string("Office"));
        QVERIFY(printer.Active() && printer.Paused());
        QCOMPARE(printer.Costs().BaseCost.Raw(), int64_t{1235});
        QCOMPARE(printer.Costs().ColorCost.Raw(), int64_t{0});
        QCOMPARE(printer.Costs().LargeCost.Raw(), int64_t{20000});
        QCOMPARE(printer.Costs().DuplexCost.Raw(), int64_t{-100});
    }

    void ReportDataFromTheService() {
        TStandInService standIn;
        int historyRows = 0;
        standIn.Handler = [&](TCommandReader& r, TCommandWriter& w) {
            if (r.Command() != XmlSelHistory) return;
            for (int i = 0; i < historyRows; ++i) {
                TXMLSavePointGuard g(w);
                w.AddNode("job");
                w.WriteString("user", "alice");
                w.WriteString("title", "Quarterly");
                w.WriteInteger("pages", 3);
                w.WriteInteger("copies", 2);
                w.WriteFloat("cost", 0.6);
            }
        };
        TCommClient client(standIn.Port());
        client.SetOnServerError([](const std::string&) {});
        client.Connect("127.0.0.1");
        std::vector<std::string> refusals;
        TConsoleReportItem report;
        report.Queries = ReportQueries(client, refusals);
        report.SetReportPeriod(rpCustom);
        report.SetCustomDateFrom(45000);
        report.SetCustomDateTo(45010);
        TPrinterEntry printer(TPrinterInfo{7, "Office", {}});

        std::ostringstream empty;
        auto writer = CreateReportWriter(rfCSV, empty);
        report.QueryDetailed(printer, *writer);
        QVERIFY(empty.str().empty());  // no records: no section
        // The detailed query is never limited and carries the report's dates.
        QCOMPARE(ElementText(standIn.LastRequest, "printer_id"), std::string("7"));
        QCOMPARE(ElementText(standIn.LastRequest, "rows"), std::string("-1"));
        QCOMPARE(ElementText(standIn.LastRequest, "date_from"), XmlDateTimeToText(45000));

        historyRows = 2;
        ViewSizeFormatProvider = [] { return sfSizeMm; };
        std::ostringstream filled;
        auto writer2 = CreateReportWriter(rfCSV, filled);
        report.QueryDetailed(printer, *writer2);
        QVERIFY2(filled.str().find("Quarterly") != std::string::npos, filled.str().c_str());
        QVERIFY2(filled.str().find("alice") != std::string::npos, filled.str().c_str());
        ViewSizeFormatProvider = nullptr;
    }

    void RealServiceAnswersTheConsole() {
        TServiceProcess service;
        QVERIFY(service.Start());
        TCommClient client(DefaultServicePort);
        client.SetOnServerError([](const std::string& m) { QFAIL(m.c_str()); });
        client.SetUseCompression(true);
        client.Connect(service.HostText());
        ExecCommand(client, XmlGetRunTimeInfo);
        QCOMPARE(client.Reader().ReadString("version"), GetFileVersionText());
        std::vector<std::string> refusals;
        TConsoleReportItem report;
        report.Queries = ReportQueries(client, refusals);
        TBasePrinterList printers;
        printers.AddNew<TPrinterEntry>();
        report.GetPrinterList(printers);
        QCOMPARE(printers.Count(), 0);  // a new service monitors nothing
    }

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
        QTest::newRow("numbers and junk for SavePassword")
            << R"("HostName=a,SavePassword=2,Password=x","HostName=b,SavePassword=0,Password=y","HostName=c,SavePassword=yes,Password=z")"
            << "a||1|x;b||0|y;c||0|z;"
            << R"("HostName=a,SavePassword=True,Password=x","HostName=b,SavePassword=False","HostName=c,SavePassword=False")";
        QTest::newRow("quotes and commas in a password")
            << R"("HostName=srv5,SavePassword=True,""Password=a,""""b""")"
            << "srv5||1|a,\"b;"
            << R"("HostName=srv5,SavePassword=True,""Password=a,""""b""")";
        QTest::newRow("missing host name") << R"("SavePassword=True")"
                                           << "||1|;"
                                           << R"(SavePassword=True)";
        QTest::newRow("empty text") << ""
                                    << ""
                                    << "";
    }
    void RememberedConnectionsText() {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QFETCH(QString, written);
        TConnParamsList list;
        list.push_back({"stale", "", "", true});
        list.FromText(text.toStdString());
        std::string seen;
        for (const TConnParams& p : list)
            seen += p.HostName + "|" + p.PrinterName + "|" + (p.SavePassword ? "1" : "0") + "|" + p.Password +
                    ";";
        QCOMPARE(QString::fromStdString(seen), parsed);
        QCOMPARE(QString::fromStdString(list.ToText()), written);
        // Kept in the keyring: the text carries no password at all.
        TConnParamsList withoutPasswords;
        withoutPasswords.FromText(list.ToText(false));
        for (const TConnParams& p : withoutPasswords) QCOMPARE(p.Password, std::string());
    }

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
        QStringList seen;
        for (const auto& i : FromCommaText(text.toStdString())) seen << QString::fromStdString(i);
        QCOMPARE(seen, items);
    }

    void EmailAndAllPrintersHelpers() {
        QVERIFY(LooksLikeEmail("ops@example.org"));
        QVERIFY(!LooksLikeEmail("ops.example.org"));
        TPrinterEntry office;
        QVERIFY(!HasAllPrintersItem({&office}));
        QVERIFY(HasAllPrintersItem({&office, &AllPrintersItem()}));
        QCOMPARE(AllPrintersItem().PrinterID(), -1);
        QCOMPARE(AllPrintersItem().PrinterName(), std::string("All printers"));
    }
};

QTEST_MAIN(ClientTest)
#include "ClientTest.moc"
