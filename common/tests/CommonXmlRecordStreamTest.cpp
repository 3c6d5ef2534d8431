// Replies read while they are parsed: the records come out as the tree
// reader reads them wherever the document is cut, the header is read, and a
// failure part way keeps the records before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CommonCommands.h"
#include "CommonException.h"
#include "CommonRecordIO.h"

namespace {

std::string Envelope(const std::string& Data) {
    // Puts the command and a success status after the data, so a streaming reader meets the
    // records before the header.
    return "<root>" + Data + "<command>XmlSelHistory</command><status><value>1</value><message/></status></root>";
}

struct TStreamed {
    // Records are collected in the order the reader hands them to the callback.
    std::vector<THistoryRecord> Records;
    // What the reader reports about a bad field value, read after the run and kept apart from what
    // Feed or Finish throws.
    std::string ReadError;
    std::string Raised;  // what Feed or Finish raised
};

// Fed in pieces of Size bytes (0: whole), or cut once at Cut.
TStreamed Stream(const std::string& Document, size_t Size, size_t Cut = std::string::npos) {
    TStreamed Out;
    auto Reader = RecordStream(HistoryFields, [&Out](THistoryRecord&& Record) {
        Out.Records.push_back(std::move(Record));
    });
    try {
        if (Cut != std::string::npos) {
            Reader->Feed(std::string_view(Document).substr(0, Cut));
            Reader->Feed(std::string_view(Document).substr(Cut));
        } else {
            // Size 0 feeds the whole document at once. For an empty document the loop runs zero
            // times and only Finish is called.
            const size_t Step = Size == 0 ? Document.size() : Size;
            for (size_t At = 0; At < Document.size(); At += Step)
                Reader->Feed(std::string_view(Document).substr(At, Step));
        }
        Reader->Finish();
    } catch (const EStreamError& Error) {
        Out.Raised = Error.what();
    }
    // Read even after a throw, so a case can check both texts.
    Out.ReadError = Reader->ReadError();
    return Out;
}

// The whole-tree reader's records are the reference that the streaming reader must match exactly.
std::vector<THistoryRecord> TreeRead(std::string Document) {
    TCommandReader Reader(Document);
    Reader.LoadFromStream();
    Reader.SelectData();
    return ReadHistory(Reader);
}

// Builds a reply through the writer with two records whose texts carry markup, multi-byte
// characters, surrounding spaces and every kind of line end.
std::string WrittenReply() {
    std::string Stream;
    TCommandWriter Writer(Stream);
    Writer.SetCommand(XmlSelHistory);
    Writer.SetStatus(true);
    Writer.SelectRoot();
    Writer.AddDataNode();
    THistoryRecord Record;
    Record.ID = 7;
    Record.UserName = "Zo\xC3\xAB & <co>";
    Record.CompName = "line\nend\r\nand\rcr";
    Record.DocumentTitle = " padded \xE2\x9C\x93 ";
    Record.PrintDate = EncodeDate(2026, 3, 1) + EncodeTime(8, 15, 30);
    Record.PageCount = 12;
    Record.Copies = 2;
    Record.Cost = TCurrency::FromDouble(1.25);
    Record.Color = true;
    WriteHistoryRecord(Writer, Record);
    Record.ID = 8;
    // The second record has a title of only spaces, which the writer puts out as an empty element,
    // and an empty user name.
    Record.DocumentTitle = "   ";
    Record.UserName.clear();
    WriteHistoryRecord(Writer, Record);
    Writer.SaveToStream();
    return Stream;
}

}  // namespace

TEST(CommonXmlRecordStream, ReadsAsTheTreeWhereverTheDocumentIsCut) {
    // Each document covers a different XML feature. Each must give the tree reader's records with
    // no error, whether fed in pieces or cut once.
    const std::string Documents[] = {
        WrittenReply(),
        // Entities, character references, CDATA, comments and a nested
        // element inside a field's text; only the element's own text counts.
        Envelope("<data><job><id>1</id><user>a&amp;b&#233;&#x41;&lt;</user>"
                 "<title>x<![CDATA[ <raw> ]]>y<!--note-->z<b>inner</b> w </title>"
                 "<comp>  <![CDATA[  ]]>  </comp><cost>0.5</cost></job></data>"),
        // A repeated field (the first counts), fields out of order, unknown
        // and missing ones, attributes, text between the records.
        Envelope("<data>loose<job kind=\"x\"><pages>3</pages><id>2</id><id>9</id><extra><id>5</id></extra>"
                 "<color>1</color></job>\r\n  <job/><job><date>2026-01-02T03:04:05.000</date></job></data>"),
        // CR LF and lone CR inside texts travel as they are.
        Envelope("<data><job><id>4</id><title>a\r\nb\rc\nd</title></job></data>"),
        // A second "data" is not read; the header may come first.
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><command>XmlSelHistory</command>"
        "<status><value>1</value></status><data><job><id>1</id></job></data><data><job><id>2</id></job>"
        "</data></root>",
    };
    for (const std::string& Document : Documents) {
        SCOPED_TRACE(Document);
        const std::vector<THistoryRecord> Expected = TreeRead(Document);
        ASSERT_FALSE(Expected.empty());
        // Pieces of one to three bytes split tags, entities and multi-byte characters across Feed
        // calls, and the reader must join them.
        for (size_t Size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}}) {
            const TStreamed Got = Stream(Document, Size);
            EXPECT_EQ(Got.Raised, "") << "pieces of " << Size;
            EXPECT_EQ(Got.ReadError, "") << "pieces of " << Size;
            EXPECT_EQ(Got.Records, Expected) << "pieces of " << Size;
        }
        // Cut once at each byte in turn; ASSERT stops at the first cut that differs, keeping the
        // output short.
        for (size_t Cut = 1; Cut < Document.size(); ++Cut) {
            const TStreamed Got = Stream(Document, 0, Cut);
            ASSERT_EQ(Got.Records, Expected) << "cut at " << Cut;
        }
    }
}

TEST(CommonXmlRecordStream, FailurePartWayKeepsTheRecordsBefore) {
    const std::string Good = "<job><id>1</id></job>";
    const struct {
        std::string Document;
        size_t Records;
        const char* ReadError;  // in ReadError, the document read to its end
        const char* Raised;     // raised by Feed or Finish
    } Cases[] = {
        {Envelope("<data>" + Good + "<job><id>2</id><pages>many</pages></job><job><id>3</id></job></data>"), 1,
         "'many' is not a valid integer value", ""},
        {Envelope("<data>" + Good + "<job><cost>1e400</cost></job></data>"), 1, "1e400", ""},
        {"<root><data>" + Good + "<job><id>2</ide></job></data></root>", 1, "", "mismatched tag"},
        {"<root><data>" + Good + "<job><id>2</id><title>&nbsp;</title></job></data></root>", 1, "",
         "undefined entity"},
        {"<root><data>" + Good + "<job><id>2</id></job><job><id>3", 2, "", "no element found"},
        {"<other><data>" + Good + "</data></other>", 0, "", "Invalid root node"},
        {"  ", 0, "", "Invalid root node"},
        {"", 0, "", "XML stream is empty"},
    };
    // A bad field value stops the records at the one before it, even with a valid record after,
    // and shows only in ReadError. Malformed XML or a wrong root is thrown by Feed or Finish. A
    // truncated document keeps its two complete records and fails with "no element found".
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Document);
        for (size_t Size : {size_t{0}, size_t{1}, size_t{5}}) {
            const TStreamed Got = Stream(Case.Document, Size);
            EXPECT_EQ(Got.Records.size(), Case.Records) << "pieces of " << Size;
            EXPECT_NE(Got.ReadError.find(Case.ReadError), std::string::npos) << Got.ReadError;
            // find of an empty string always succeeds, so it is this check that requires an empty
            // text where the case expects none.
            EXPECT_EQ(Got.ReadError.empty(), *Case.ReadError == '\0') << Got.ReadError;
            EXPECT_NE(Got.Raised.find(Case.Raised), std::string::npos) << Got.Raised;
            EXPECT_EQ(Got.Raised.empty(), *Case.Raised == '\0') << Got.Raised;
            // The records kept are the leading ones, in document order, with ids 1, 2 and so on.
            for (size_t I = 0; I < Got.Records.size(); ++I) EXPECT_EQ(Got.Records[I].ID, int32_t(I + 1));
        }
    }
}

TEST(CommonXmlRecordStream, CommandReaderTakesTheHeaderAndLoadsOnce) {
    const struct {
        std::string Document;
        bool Status;
        const char* Message;
        bool HasData;
        const char* Raised;
    } Cases[] = {
        {Envelope("<data><job><id>1</id></job></data>"), true, "", true, ""},
        {"<root><data><job><id>1</id></job></data><command>XmlSelHistory</command><status><value>0</value>"
         "<message>The database is locked</message></status><status><value>1</value></status></root>",
         false, "The database is locked", true, ""},
        {"<root><command>XmlSelHistory</command><status><value>1</value></status></root>", true, "", false, ""},
        {"<root><data><job><id>1</id></job></data><command>XmlSelHistory</command></root>", false, "", true,
         "Node \"status\" is not found"},
        {"<root><data><job><id>1</id></job></data><status><value>yes</value></status></root>", false, "", true,
         "not a valid"},
    };
    // With a record stream attached, LoadFromStream still reads the command and the first status
    // wherever they stand, and passes the records to the callback instead of keeping them. A
    // second status is ignored, and a missing or unreadable status is thrown.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Document);
        std::string Document = Case.Document;
        TCommandReader Reader(Document);
        std::vector<THistoryRecord> Records;
        auto Stream =
            RecordStream(HistoryFields, [&Records](THistoryRecord&& Record) { Records.push_back(Record); });
        Reader.SetRecordStream(Stream.get());
        if (*Case.Raised) {
            try {
                Reader.LoadFromStream();
                ADD_FAILURE() << "loaded";
            } catch (const std::exception& Error) {
                EXPECT_NE(std::string(Error.what()).find(Case.Raised), std::string::npos) << Error.what();
            }
            continue;
        }
        Reader.LoadFromStream();
        EXPECT_EQ(Reader.Status(), Case.Status);
        EXPECT_EQ(Reader.StatusMessage(), Case.Message);
        EXPECT_EQ(Reader.Command(), XmlSelHistory);
        EXPECT_EQ(Records.size(), Case.HasData ? 1u : 0u);
        if (Case.HasData) {
            // What the tree holds afterwards: an empty data element.
            Reader.SelectData();
            EXPECT_EQ(Reader.ItemCount(), 0);
        } else {
            EXPECT_THROW(Reader.SelectData(), EStreamError);
        }
        // The stream served one load: the next builds the tree again.
        Reader.LoadFromStream();
        // The callback count is unchanged, so this load did not use the stream, and the tree now
        // holds the record.
        EXPECT_EQ(Records.size(), Case.HasData ? 1u : 0u);
        if (Case.HasData) {
            Reader.SelectData();
            EXPECT_EQ(Reader.ItemCount(), 1);
        }
    }
}
