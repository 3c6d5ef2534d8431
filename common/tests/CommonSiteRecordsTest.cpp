// The records of the central store's commands: each survives writing and
// reading with every field set and empty, and each table names an element
// once. The site history keeps the local history's elements first, so a
// reader of the local history reads a site row's job fields as they are.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CommonCentralRecords.h"
#include "CommonRecordIO.h"
#include "CommonSiteRecords.h"

namespace {

TDateTime SampleDate(int Day) { return EncodeDate(2026, 3, Day) + EncodeTime(8, 15, 30); }
const std::string Awkward = "R&D <\"Büro\"> 'ß' \xE2\x82\xAC";

std::string WriteReply(const std::function<void(TCommandWriter&)>& Write) {
    std::string Stream;
    TCommandWriter Writer(Stream);
    Writer.SetStatus(true);
    Writer.SelectRoot();
    Writer.AddDataNode();
    Write(Writer);
    Writer.SaveToStream();
    return Stream;
}

template <class TRecord, size_t N>
std::vector<TRecord> ReadBack(const std::string& Reply, const TRecordFields<TRecord, N>& Fields) {
    std::string Stream = Reply;
    TCommandReader Reader(Stream);
    Reader.LoadFromStream();
    Reader.SelectData();
    return ReadRecords(Reader, Fields);
}

template <class TRecord, size_t N>
void ExpectUniqueElements(const char* Table, const TRecordFields<TRecord, N>& Fields) {
    std::set<std::string> Names;
    for (const auto& Field : Fields)
        EXPECT_TRUE(Names.insert(Field.Name).second) << Table << ": " << Field.Name;
}

}  // namespace

TEST(CommonSiteRecords, SurviveWriteAndRead) {
    const std::vector<TSiteHistoryRecord> Jobs{
        {"ann", "pc-1", Awkward, SampleDate(29), TCurrency::FromRaw(12345), 2000000000, 12, 3, 2100, 2970, 7,
         true, true, "0b6f3c1e-5d7a-4f1e-9a37-2f61d8c0b4aa", "print-" + Awkward, "print-2/Office " + Awkward},
        {}};
    const std::string Reply = WriteReply([&](TCommandWriter& Writer) {
        for (const auto& Job : Jobs) WriteRecord(Writer, SiteHistoryElement, SiteHistoryFields, Job);
    });
    EXPECT_TRUE(ReadBack(Reply, SiteHistoryFields) == Jobs) << Reply;

    // The local history's reader takes the job fields of a site row.
    const std::vector<THistoryRecord> AsLocal = ReadBack(Reply, HistoryFields);
    ASSERT_EQ(AsLocal.size(), 2u);
    EXPECT_EQ(AsLocal[0].DocumentTitle, Awkward);
    EXPECT_EQ(AsLocal[0].ID, 2000000000);
    EXPECT_EQ(AsLocal[0].Cost, TCurrency::FromRaw(12345));

    const std::vector<TSiteRequest> Requests{
        {"0b6f3c1e-5d7a-4f1e-9a37-2f61d8c0b4aa", 7, 50, 3, 2, SampleDate(1), SampleDate(31)}, {}};
    const std::string RequestText = WriteReply([&](TCommandWriter& Writer) {
        for (const auto& Request : Requests) WriteRecord(Writer, "request", SiteRequestFields, Request);
    });
    EXPECT_TRUE(ReadBack(RequestText, SiteRequestFields) == Requests) << RequestText;

    const std::vector<TCentralStatusRecord> Statuses{
        {"away", "could not connect: " + Awkward, "0b6f3c1e-5d7a-4f1e-9a37-2f61d8c0b4aa", "print-1",
         4000000000u, SampleDate(2), 86400, 12, SampleDate(1)},
        {}};
    const std::string StatusText = WriteReply([&](TCommandWriter& Writer) {
        for (const auto& Status : Statuses) WriteRecord(Writer, "status", CentralStatusFields, Status);
    });
    EXPECT_TRUE(ReadBack(StatusText, CentralStatusFields) == Statuses) << StatusText;
}

TEST(CommonSiteRecords, TablesNameEachElementOnce) {
    ExpectUniqueElements("site history", SiteHistoryFields);
    ExpectUniqueElements("site request", SiteRequestFields);
    ExpectUniqueElements("central status", CentralStatusFields);
    // The local history's elements come first, in their order.
    for (size_t I = 0; I < HistoryFields.size(); ++I)
        EXPECT_STREQ(SiteHistoryFields[I].Name, HistoryFields[I].Name) << I;
}
