// The wire records: every field of every record survives writing and reading
// back, the bytes of the replies the console parses most, the order of the
// definition requests, and what a reply without an element reads as.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CommonCommands.h"
#include "CommonException.h"
#include "CommonQuotaRecords.h"
#include "CommonRecordIO.h"
#include "CommonSettings.h"

namespace {

TDateTime SampleDate(int Day) { return EncodeDate(2024, 5, Day) + EncodeTime(12, 30, 15); }

// The data of a reply written by Write, as the service sends it.
std::string WriteReply(const std::function<void(TCommandWriter&)>& Write) {
    // The writer is given its status, root and data node before Write runs, so everything Write
    // adds lands under the data element; SaveToStream then puts the finished document into Stream,
    // which is returned.
    std::string Stream;
    TCommandWriter Writer(Stream);
    Writer.SetStatus(true);
    Writer.SelectRoot();
    Writer.AddDataNode();
    Write(Writer);
    Writer.SaveToStream();
    return Stream;
}

// The "data" element of a reply, without the envelope around it.
std::string DataOf(const std::string& Reply) {
    // Takes the first "<data" through the first "</data>", where 7 is the length of "</data>". For
    // "...<data><id>1</id></data><command>..." it returns "<data><id>1</id></data>". A
    // self-closing "<data/>" has no end tag, so the rest of the reply is returned; no data element
    // gives an empty string.
    const size_t Begin = Reply.find("<data");
    const size_t End = Reply.find("</data>");
    if (Begin == std::string::npos) return "";
    return End == std::string::npos ? Reply.substr(Begin) : Reply.substr(Begin, End + 7 - Begin);
}

// Loads the document, moves the reader onto its data element and hands it to Read, whose records
// are returned unchanged.
template <typename TRecord>
std::vector<TRecord> ReadReply(std::string Reply,
                               const std::function<std::vector<TRecord>(TCommandReader&)>& Read) {
    TCommandReader Reader(Reply);
    Reader.LoadFromStream();
    Reader.SelectData();
    return Read(Reader);
}

// Written with Write one by one, read back with Read: the same records.
template <typename TRecord>
void ExpectRoundTrip(const char* Name, const std::vector<TRecord>& Records,
                     void (*Write)(TCommandWriter&, const TRecord&),
                     std::vector<TRecord> (*Read)(TCommandReader&)) {
    // Names the record kind in any failure below, since every kind goes through the same two
    // lines.
    SCOPED_TRACE(Name);
    const std::string Reply = WriteReply([&](TCommandWriter& Writer) {
        for (const TRecord& Record : Records) Write(Writer, Record);
    });
    // Records are compared whole with ==, and the written reply is printed on a mismatch so the
    // failing bytes can be seen.
    EXPECT_TRUE(ReadReply<TRecord>(Reply, Read) == Records) << Reply;
}

// The names of the elements under "data", in order (flat data only).
std::vector<std::string> Names(const std::string& Data) {
    // Each '<' starts a name unless a '/' follows it. The name runs to the first '/' or '>', so
    // "<data><id>1</id><name/></data>" gives {"id", "name"}. The data element itself is dropped,
    // but any nested element would be listed too.
    std::vector<std::string> Result;
    for (size_t At = Data.find('<'); At != std::string::npos; At = Data.find('<', At + 1)) {
        if (Data[At + 1] == '/') continue;
        const size_t End = Data.find_first_of("/>", At);
        const std::string Name = Data.substr(At + 1, End - At - 1);
        if (Name != "data") Result.push_back(Name);
    }
    return Result;
}

// A whole reply document around the given data.
std::string Document(const std::string& Data) {
    // Gives the data the envelope a reply has: the command and a status whose value is 1 with an
    // empty message.
    return "<root>" + Data +
           "<command>XmlSelHistory</command><status><value>1</value><message/></status></root>";
}

// Texts that need escaping and more than one byte a character.
const std::string Awkward = "R&D <\"Büro\"> 'ß' \xE2\x82\xAC";

}  // namespace

// Each record twice with every field set (so a field missing from its table
// reads back empty and shows) and once empty.
TEST(CommonRecords, EveryRecordSurvivesWriteAndRead) {
    // A negative raw amount and a large one, so sign and size both have to survive the text form.
    const TCosts Costs{TCurrency::FromRaw(12345), TCurrency::FromRaw(-1), TCurrency::FromRaw(500000),
                       TCurrency::FromRaw(7)};
    // A full printer, one with a negative id and default costs, and a default record.
    ExpectRoundTrip<TPrinterRecord>(
        "printer", {{3, "Office " + Awkward, true, true, Costs}, {-7, "x", false, true, {}}, {}},
        WritePrinter, ReadPrinters);
    ExpectRoundTrip<TSystemPrinterRecord>("system printer", {{Awkward}, {}}, WriteSystemPrinter,
                                          ReadSystemPrinters);
    // The first value is above the largest signed 32-bit number, so it only comes back if it is
    // written and read without a sign.
    const TQueueJobRecord Job{4000000000u, "ann",         "pc-1", Awkward, "Printing",       12,
                              3,           SampleDate(6), 2,      99,      "application/pdf"};
    // A default job sits between two full ones, and the second queue has no jobs.
    ExpectRoundTrip<TQueueRecord>("queue", {{1, {Job, {}, Job}}, {2, {}}}, WriteQueue, ReadQueue);
    const THistoryRecord History{
        "bob", "ws-2", Awkward, SampleDate(7), TCurrency::FromRaw(42100), 17, 5, 2, 210, 297, 4, true, true};
    // Empty strings, negative counts and a negative amount, so no field depends on being positive
    // or set.
    const THistoryRecord Other{"", "", "t",   SampleDate(1), TCurrency::FromRaw(-5), -1, 0, 1, 0,
                               0,  -1, false, true};
    // The default record last shows that an all-empty record still reads back as one record.
    ExpectRoundTrip<THistoryRecord>("history", {History, Other, {}}, WriteHistoryRecord, ReadHistory);
    ExpectRoundTrip<TUsageRecord>(
        "usage", {{Awkward, 10, 2, 3, 400, TCurrency::FromRaw(99999)}, {"", -1, 0, 0, 0, {}}, {}},
        WriteUsageRecord, ReadUsage);
    ExpectRoundTrip<TReportRecord>("report",
                                   {{9, Awkward, SampleDate(1), SampleDate(31), 2, 7, true, 3, 4, 5},
                                    {10, "site", 0, 0, 1, 0, false, 0, 0, -1, true, true},
                                    {}},
                                   WriteReport, ReadReports);
    ExpectRoundTrip<TAlertRecord>("alert", {{8, Awkward, 1, "250", 2, "/usr/bin/true", 6}, {}}, WriteAlert,
                                  ReadAlerts);
    ExpectRoundTrip<TScheduleRecord>("schedule",
                                     {{5, Awkward, 3, 1, 1, "/tmp/out", 6, 9, SampleDate(20)}, {}},
                                     WriteSchedule, ReadSchedules);
    // Each record above uses Awkward in a text field, so escaping and multi-byte text are checked
    // for every table.
    ExpectRoundTrip<TEventRecord>("event", {{11, Awkward, SampleDate(2), 2}, {}}, WriteEvent, ReadEvents);
}

// Requests and one-value replies: the fields under the current element.
TEST(CommonRecords, RequestsAndSmallRepliesSurviveWriteAndRead) {
    // The reply string and the reader built on it are kept together in one heap object, so the
    // string the reader was made from lives as long as the reader. The reader is built only after
    // the string has been moved into place.
    auto Back = [](const std::function<void(TCommandWriter&)>& Write) {
        std::string Reply = WriteReply(Write);
        auto Reader = std::make_unique<std::pair<std::string, std::unique_ptr<TCommandReader>>>();
        Reader->first = std::move(Reply);
        Reader->second = std::make_unique<TCommandReader>(Reader->first);
        Reader->second->LoadFromStream();
        Reader->second->SelectData();
        return Reader;
    };
    {
        // Two dates and a large number, so the request's fields cannot be confused with one
        // another by value.
        const THistoryRequest Request{7, 128000, SampleDate(1), SampleDate(9)};
        auto R = Back([&](TCommandWriter& W) { WriteFields(W, HistoryRequestFields, Request); });
        EXPECT_TRUE(ReadRecord(*R->second, HistoryRequestFields) == Request);
    }
    {
        // AllPrinters as the printer, so the special value round-trips like any other.
        const TUsageRequest Request{AllPrinters, 25, 2, 4, SampleDate(3), SampleDate(4)};
        auto R = Back([&](TCommandWriter& W) { WriteFields(W, UsageRequestFields, Request); });
        EXPECT_TRUE(ReadRecord(*R->second, UsageRequestFields) == Request);
    }
    {
        const TChargingRequest Request{
            {5},
            {TCurrency::FromRaw(1), TCurrency::FromRaw(2), TCurrency::FromRaw(3), TCurrency::FromRaw(40000)}};
        // The charging request has its own writer and reader rather than a field table, so its
        // bytes are checked as well.
        auto R = Back([&](TCommandWriter& W) { WriteChargingRequest(W, Request); });
        EXPECT_TRUE(ReadChargingRequest(*R->second) == Request);
        // Raw amounts are ten-thousandths: raw 1 is written as 0.0001 and raw 40000 as 4, with no
        // trailing zeros. The printer id and the four rates sit flat under data, with no costs
        // element around them.
        EXPECT_EQ(DataOf(R->first),
                  "<data><printer_id>5</printer_id><basecost>0.0001</basecost><colorcost>0.0002</colorcost>"
                  "<largecost>0.0003</largecost><duplexcost>4</duplexcost></data>");
    }
    {
        // The negative id must come back as the same negative number.
        const TJobRequest Request{3, -2};  // job 4294967294 as its 32-bit pattern
        auto R = Back([&](TCommandWriter& W) { WriteFields(W, JobRequestFields, Request); });
        EXPECT_TRUE(ReadRecord(*R->second, JobRequestFields) == Request);
    }
    {
        // A cleanup request for every printer with a date cut-off.
        const TCleanupRequest Request{AllPrinters, SampleDate(30)};
        auto R = Back([&](TCommandWriter& W) { WriteFields(W, CleanupRequestFields, Request); });
        EXPECT_TRUE(ReadRecord(*R->second, CleanupRequestFields) == Request);
    }
    {
        // Five one-field tables are written under the same data element. Each read below finds its
        // own element among the others, whatever order they were written in.
        auto R = Back([&](TCommandWriter& W) {
            WriteFields(W, AddPrinterRequestFields, {Awkward});
            WriteFields(W, ItemRequestFields, {12});
            WriteFields(W, PauseReplyFields, {true});
            WriteFields(W, DeletedReplyFields, {3});
            WriteFields(W, RuntimeInfoFields, {"1.2.3.4"});
        });
        EXPECT_EQ(ReadRecord(*R->second, AddPrinterRequestFields).PrinterName, Awkward);
        EXPECT_EQ(ReadRecord(*R->second, ItemRequestFields).ID, 12);
        EXPECT_TRUE(ReadRecord(*R->second, PauseReplyFields).Paused);
        EXPECT_EQ(ReadRecord(*R->second, DeletedReplyFields).Deleted, 3);
        EXPECT_EQ(ReadRecord(*R->second, RuntimeInfoFields).Version, "1.2.3.4");
    }
}

// The bytes of the two replies the console reads most.
TEST(CommonRecords, PrinterAndHistoryRepliesKeepTheirBytes) {
    // The raw amounts 1500, 0, 20000 and -2500 become 0.15, 0, 2 and -0.25. '&' is escaped, and
    // flags are written as 1 and 0.
    const std::string Printers = WriteReply([](TCommandWriter& Writer) {
        WritePrinter(Writer,
                     {2,
                      "A&B",
                      true,
                      false,
                      {TCurrency::FromRaw(1500), {}, TCurrency::FromRaw(20000), TCurrency::FromRaw(-2500)}});
    });
    EXPECT_EQ(DataOf(Printers),
              "<data><printer><id>2</id><name>A&amp;B</name><active>1</active><paused>0</paused>"
              "<costs><basecost>0.15</basecost><colorcost>0</colorcost><largecost>2</largecost>"
              "<duplexcost>-0.25</duplexcost></costs></printer></data>");
    // The values 1 to 6 and the two flags are given in member order but appear in table order. For
    // example, 1 is the id and 6 is the pid, which comes last.
    const std::string History = WriteReply([](TCommandWriter& Writer) {
        WriteHistoryRecord(Writer, {"u", "c", "t<", EncodeDate(2024, 1, 2), TCurrency::FromRaw(12500), 1, 2,
                                    3, 4, 5, 6, true, false});
    });
    // The date is formatted by XmlDateTimeToText itself, so the expected text follows that format
    // rather than fixing one.
    EXPECT_EQ(DataOf(History),
              "<data><job><id>1</id><user>u</user><comp>c</comp><title>t&lt;</title>"
              "<date>" +
                  XmlDateTimeToText(EncodeDate(2024, 1, 2)) +
                  "</date><pages>2</pages><copies>3</copies><color>1</color><duplex>0</duplex>"
                  "<width>4</width><height>5</height><cost>1.25</cost><pid>6</pid></job></data>");
}

// The add and modify requests carry the definitions in the order the service
// has always been sent them, and without the schedule's due time.
TEST(CommonRecords, DefinitionRequestsKeepTheirOrder) {
    // Default records are enough here: every request field is written whatever its value, so only
    // the element names and their order are compared.
    const std::string Report =
        WriteReply([](TCommandWriter& Writer) { WriteRequestFields(Writer, ReportFields, TReportRecord{}); });
    EXPECT_EQ(Names(DataOf(Report)),
              (std::vector<std::string>{"id", "name", "type", "period", "ungrouped", "sort", "rows",
                                        "date_from", "date_to", "printer_id", "chart", "site"}));
    const std::string Alert =
        WriteReply([](TCommandWriter& Writer) { WriteRequestFields(Writer, AlertFields, TAlertRecord{}); });
    EXPECT_EQ(Names(DataOf(Alert)),
              (std::vector<std::string>{"id", "name", "type", "value", "action", "target", "printer_id"}));
    const std::string Schedule = WriteReply(
        [](TCommandWriter& Writer) { WriteRequestFields(Writer, ScheduleFields, TScheduleRecord{}); });
    EXPECT_EQ(Names(DataOf(Schedule)), (std::vector<std::string>{"id", "name", "freq", "type", "format",
                                                                 "target", "offset", "report_id"}));

    // Read back, the schedule keeps the due time it had: the request has none.
    const TScheduleRecord Sent{5, "weekly", 1, 0, 1, "a@b", 3, 9, SampleDate(20)};
    // Sent has a due time that a request never carries.
    std::string Request =
        WriteReply([&](TCommandWriter& Writer) { WriteRequestFields(Writer, ScheduleFields, Sent); });
    TCommandReader Reader(Request);
    Reader.LoadFromStream();
    Reader.SelectData();
    // ReadRequest fills only the request's fields; the due time stays at its default of 0.
    TScheduleRecord Read = ReadRequest(Reader, ScheduleFields);
    EXPECT_EQ(Read.Due, 0);
    // The due time is copied over so that the remaining fields can be compared as one record.
    Read.Due = Sent.Due;
    EXPECT_TRUE(Read == Sent);
}

// Every table names each element once, and each member once.
TEST(CommonRecords, TablesNameEachElementOnce) {
    // Names must be unique. Request places other than ReplyOnly must be unique. No two entries may
    // point at the same Member. The largest place must equal the count minus one, so {0,1,2}
    // passes (2 = 3 - 1) and {0,2} fails (2 ≠ 1).
    auto Check = [](const char* Table, const auto& Fields) {
        std::set<std::string> Names;
        std::set<int> Places;
        for (const auto& Field : Fields) {
            EXPECT_TRUE(Names.insert(Field.Name).second) << Table << ": " << Field.Name;
            if (Field.RequestPlace != ReplyOnly) {
                EXPECT_TRUE(Places.insert(Field.RequestPlace).second) << Table << ": " << Field.Name;
            }
        }
        // Members are compared pairwise with ==, one failure for each later duplicate.
        for (size_t I = 0; I < Fields.size(); ++I)
            for (size_t J = I + 1; J < Fields.size(); ++J)
                EXPECT_FALSE(Fields[I].Member == Fields[J].Member) << Table << ": " << Fields[J].Name;
        // Request places, where given, are 0, 1, 2, ... without a gap.
        if (!Places.empty()) {
            EXPECT_EQ(*Places.rbegin(), static_cast<int>(Places.size()) - 1) << Table;
        }
    };
    // Every field table used by the record and quota walkers, each checked the same way.
    Check("costs", CostFields);
    Check("printer", PrinterFields);
    Check("queue job", QueueJobFields);
    Check("history", HistoryFields);
    Check("usage", UsageFields);
    Check("history request", HistoryRequestFields);
    Check("usage request", UsageRequestFields);
    Check("report", ReportFields);
    Check("alert", AlertFields);
    Check("schedule", ScheduleFields);
    Check("event", EventFields);
    Check("job request", JobRequestFields);
    Check("cleanup request", CleanupRequestFields);
    Check("quota", QuotaFields);
    Check("account", AccountFields);
    Check("ledger", LedgerFields);
    Check("quota usage", QuotaUsageFields);
    Check("quota status", QuotaStatusFields);
    Check("quota user request", QuotaUserRequestFields);
    Check("adjust request", AdjustRequestFields);
}

// A record element without its fields reads as empty values, and a list
// reply without records as no records.
TEST(CommonRecords, MissingElementsReadAsEmpty) {
    // The first job carries only its id and the second is empty, yet each still yields one record.
    std::string Reply = Document("<data><job><id>4</id></job><job/></data>");
    const std::vector<THistoryRecord> Rows = ReadReply<THistoryRecord>(Reply, ReadHistory);
    ASSERT_EQ(Rows.size(), 2u);
    THistoryRecord Expected;
    Expected.ID = 4;
    // Every field but the id keeps its default.
    EXPECT_TRUE(Rows[0] == Expected);
    EXPECT_TRUE(Rows[1] == THistoryRecord{});
    // A self-closing data element gives an empty list, not an error.
    std::string Empty = Document("<data/>");
    EXPECT_TRUE(ReadReply<TReportRecord>(Empty, ReadReports).empty());
    // A console that knows no site-wide reports sends none: the report stays local.
    std::string OldRequest = Document("<data><id>3</id><name>R</name><chart>1</chart></data>");
    TCommandReader Old(OldRequest);
    Old.LoadFromStream();
    Old.SelectData();
    // Chart was sent; Site was not, so it reads as false.
    const TReportRecord OldReport = ReadRequest(Old, ReportFields);
    EXPECT_TRUE(OldReport.Chart);
    EXPECT_FALSE(OldReport.Site);
    // A printer without rates, a queue section without jobs.
    std::string Printer = Document("<data><printer><id>1</id><name>P</name></printer></data>");
    // A printer with no costs element reads as default costs.
    const std::vector<TPrinterRecord> Printers = ReadReply<TPrinterRecord>(Printer, ReadPrinters);
    ASSERT_EQ(Printers.size(), 1u);
    EXPECT_TRUE(Printers[0].Costs == TCosts{});
    std::string Queue = Document("<data><printer><id>2</id></printer></data>");
    const std::vector<TQueueRecord> Queues = ReadReply<TQueueRecord>(Queue, ReadQueue);
    ASSERT_EQ(Queues.size(), 1u);
    EXPECT_EQ(Queues[0].PrinterID, 2);
    EXPECT_TRUE(Queues[0].Jobs.empty());
}

// A record's elements are found however the sender placed them: in another
// order, among unknown elements, repeated (the first counts) or with their
// text in several pieces.
TEST(CommonRecords, FieldsFoundInAnyPlacement) {
    // Each case holds a job body and the id, user and pid expected from it.
    struct TCase {
        std::string Job;
        int32_t ID;
        std::string UserName;
        int32_t PrinterID;
    };
    // The cases cover these rules: other order; unknown or nested elements are skipped (the nested
    // id 6 is ignored); the first of repeated elements wins; text split by comments or CDATA is
    // joined ("1" and "2" give 12); a child element's text is left out ("a<b>z</b>c" gives "ac");
    // and an empty first element wins over a later filled one. Missing fields read as 0.
    const TCase Cases[] = {
        {"<id>7</id><user>ann</user><pid>3</pid>", 7, "ann", 3},
        {"<pid>3</pid><user>ann</user><id>7</id>", 7, "ann", 3},
        {"<extra>x</extra><id>5</id><junk/><user>bo</user><more><id>6</id></more>", 5, "bo", 0},
        {"<id>1</id><id>2</id><user>a</user><user>b</user><pid>4</pid><pid>5</pid>", 1, "a", 4},
        {"<user>a<!-- note -->b</user><id>1<!-- note -->2</id>", 12, "ab", 0},
        {"<user><![CDATA[<x>]]>y</user><id><![CDATA[4]]></id>", 4, "<x>y", 0},
        {"<user>a<b>z</b>c</user><pid>2<b/>1</pid>", 0, "ac", 21},
        {"<user/><user>late</user>", 0, "", 0},
    };
    // Each case is wrapped in a full document and read as a history list of one job.
    for (const TCase& Case : Cases) {
        std::string Reply = Document("<data><job>" + Case.Job + "</job></data>");
        const std::vector<THistoryRecord> Rows = ReadReply<THistoryRecord>(Reply, ReadHistory);
        ASSERT_EQ(Rows.size(), 1u) << Case.Job;
        EXPECT_EQ(Rows[0].ID, Case.ID) << Case.Job;
        EXPECT_EQ(Rows[0].UserName, Case.UserName) << Case.Job;
        EXPECT_EQ(Rows[0].PrinterID, Case.PrinterID) << Case.Job;
    }
    // A field's bad text is reported with the whole text, as a lookup by name does.
    std::string Bad = Document("<data><job><id>1<!-- -->x</id></job></data>");
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception
    // type.
    EXPECT_THROW(
        {
            try {
                ReadReply<THistoryRecord>(Bad, ReadHistory);
            } catch (const EConvertError& Error) {
                EXPECT_STREQ(Error.what(), "'1x' is not a valid integer value");
                throw;
            }
        },
        EConvertError);
}

// The settings: the reply carries every setting the commands know, the
// console's request the ones it edits, in the order it has always sent them;
// what the request leaves out keeps its value in force.
TEST(CommonRecords, SettingsReplyAndRequestWalkTheSettingsTable) {
    // Each edited setting is moved off its default, and the password holds '&' so it has to be
    // escaped.
    TServiceConfig Config;
    Config.AccessPassword = "pw&";
    Config.PauseQueuedJobs = true;
    Config.DisplayUnfinishedJobs = true;
    Config.IncludePrintersNoJobs = true;
    Config.ViewSizeFormat = sfAreaCm;
    // The mail parameters use an auth and connection type other than the defaults.
    Config.SmtpParams = {"smtp.example", "Print room", "print@example", atAuthLogin,
                         scTLS,          "mailer",     "s3cret"};
    Config.AllowedHostNames = "print.example, backup";
    Config.QuotaMailAddress = "%u@example.org";
    // The settings a console edits, in the order its request sends them.
    const std::vector<std::string> Edited{"accesspassword",    "pausequeuedjobs", "displayunfinished",
                                          "incprintersnojobs", "viewsizeformat",  "smtpserver",
                                          "smtpfromname",      "smtpfromaddr",    "smtpauthtype",
                                          "smtpconntype",      "smtpusername",    "smtppassword"};
    std::string Reply = WriteReply([&](TCommandWriter& Writer) { WriteSettings(Writer, Config); });
    // The reply adds the two extra settings, the central store's five and the two paper factors
    // after the edited ones, in that order.
    std::vector<std::string> All = Edited;
    All.push_back("allowedhostnames");
    All.push_back("quotamailaddress");
    const std::vector<std::string> Central{"centralstore", "centralpasswordfile", "servername",
                                           "offlinelimit", "centrallagwarning"};
    All.insert(All.end(), Central.begin(), Central.end());
    All.push_back("sheetspertree");
    All.push_back("co2persheet");
    EXPECT_EQ(Names(DataOf(Reply)), All);
    // The central store's settings and the paper factors go only with the
    // request of a console that edits them, in the table's order.
    std::vector<std::string> Newer = Central;
    Newer.push_back("sheetspertree");
    Newer.push_back("co2persheet");
    EXPECT_EQ(
        Names(DataOf(WriteReply([&](TCommandWriter& Writer) { WriteNewerSettingsRequest(Writer, Config); }))),
        Newer);
    {
        // Reading the full reply brings back the settings the console request leaves out as well.
        TCommandReader Reader(Reply);
        Reader.LoadFromStream();
        Reader.SelectData();
        const TServiceConfig Read = ReadSettings(Reader);
        EXPECT_EQ(Read.AllowedHostNames, Config.AllowedHostNames);
        EXPECT_EQ(Read.QuotaMailAddress, Config.QuotaMailAddress);
        EXPECT_EQ(Read.SmtpParams.SmtpConnType, scTLS);
        EXPECT_EQ(Read.ViewSizeFormat, sfAreaCm);
        EXPECT_FALSE(SmtpParamsDiffer(Read.SmtpParams, Config.SmtpParams));
    }
    // The plain request carries only the edited settings.
    std::string Request = WriteReply([&](TCommandWriter& Writer) { WriteSettingsRequest(Writer, Config); });
    EXPECT_EQ(Names(DataOf(Request)), Edited);
    TCommandReader Reader(Request);
    Reader.LoadFromStream();
    Reader.SelectData();
    // InForce holds the values that are in force; the request's missing settings must keep them.
    TServiceConfig InForce;
    InForce.AllowedHostNames = "kept";
    InForce.QuotaMailAddress = "kept@%u";
    // Values absent from the request come from InForce, and values present come from the request.
    const TServiceConfig Read = ReadSettings(Reader, InForce);
    EXPECT_EQ(Read.AllowedHostNames, "kept");
    EXPECT_EQ(Read.QuotaMailAddress, "kept@%u");
    EXPECT_EQ(Read.AccessPassword, "pw&");
    EXPECT_TRUE(Read.PauseQueuedJobs && Read.DisplayUnfinishedJobs && Read.IncludePrintersNoJobs);
    EXPECT_FALSE(SmtpParamsDiffer(Read.SmtpParams, Config.SmtpParams));
}

// The quota records go through the generic walkers: each with every field
// set, and empty, written as list elements and read back.
TEST(CommonRecords, QuotaRecordsSurviveWriteAndRead) {
    // Writes each record as an Element under data, then reads the whole list back and compares.
    auto RoundTrip = [](const char* Name, const char* Element, const auto& Fields, const auto& Records) {
        SCOPED_TRACE(Name);
        const std::string Reply = WriteReply([&](TCommandWriter& Writer) {
            for (const auto& Record : Records) WriteRecord(Writer, Element, Fields, Record);
        });
        // The reader gets its own copy of the reply, so the original can still be printed on a
        // mismatch.
        std::string Stream = Reply;
        TCommandReader Reader(Stream);
        Reader.LoadFromStream();
        Reader.SelectData();
        EXPECT_TRUE(ReadRecords(Reader, Fields) == Records) << Reply;
    };
    // Raw 123456 is 12.3456, so all four decimal places must survive.
    const TCurrency Money = TCurrency::FromRaw(123456);
    // A large limit, two dates and mixed flags, followed by an empty quota.
    RoundTrip("quota", QuotaElement, QuotaFields,
              std::vector<TQuotaRecord>{{4, "group", Awkward, 2, true, 1000000000, true, Money, "semester",
                                         SampleDate(1), SampleDate(30), false},
                                        {}});
    RoundTrip(
        "account", AccountElement, AccountFields,
        std::vector<TAccountRecord>{
            {Awkward, TCurrency::FromRaw(-50000), Money, Money, Money, "week", TCurrency::FromRaw(1)}, {}});
    // The ledger includes a job value above the signed 32-bit range and a negative charge.
    RoundTrip("ledger", LedgerElement, LedgerFields,
              std::vector<TLedgerRecord>{{9, SampleDate(3), "ann", "charge", TCurrency::FromRaw(-12000), 12,
                                          3, 4000000000u, SampleDate(2), Awkward, "clerk"},
                                         {}});
    RoundTrip(
        "quota usage", QuotaUsageElement, QuotaUsageFields,
        std::vector<TQuotaUsageRecord>{{4, "user", "ann", -1, "week", true, SampleDate(6), SampleDate(13),
                                        true, 100, 88, 12, true, Money, Money, TCurrency::FromRaw(-1), Money},
                                       {}});
    RoundTrip("quota status", QuotaStatusElement, QuotaStatusFields,
              std::vector<TQuotaStatusRecord>{
                  {Awkward, 4, "group", "staff", 2, "month", false, true, 100, 120, -20, true, Money, Money,
                   TCurrency::FromRaw(-1), true, TCurrency::FromRaw(-7)},
                  {}});
    // The printer gate record is checked the same way with its four fields.
    RoundTrip("printer gate", PrinterGateElement, PrinterGateFields,
              std::vector<TPrinterGateRecord>{{7, true, "hold", "deny"}, {}});
    // The set-account request carries everything but the balance.
    std::string Request = WriteReply([&](TCommandWriter& Writer) {
        // The second value, the balance, is set but must not be sent.
        WriteRequestFields(Writer, AccountFields,
                           TAccountRecord{"ann", Money, Money, Money, Money, "day", Money});
    });
    TCommandReader Reader(Request);
    Reader.LoadFromStream();
    Reader.SelectData();
    // The balance reads back as TCurrency(), and every other field as written.
    EXPECT_TRUE(ReadRequest(Reader, AccountFields) ==
                (TAccountRecord{"ann", TCurrency(), Money, Money, Money, "day", Money}));
}
