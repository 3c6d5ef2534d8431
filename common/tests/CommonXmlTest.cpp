// The command document: exact bytes written, lenient reading, typed values and
// their error texts, command envelope.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>

#include "CommonCommands.h"
#include "CommonException.h"
#include "CommonTestSupport.h"
#include "CommonXml.h"

using commontest::ErrorOf;

namespace {

// A reader over a copy of the given bytes, already loaded.
struct LoadedReader {
    // Declared before Reader, because members are built in declaration order and Reader is built
    // over Bytes. The reader reads Bytes at each load, so assigning new bytes and loading again
    // reads them, as IndexLookupsInAnyOrder does.
    std::string Bytes;
    TXMLReader Reader{Bytes};
    explicit LoadedReader(std::string B) : Bytes(std::move(B)) { Reader.LoadFromStream(); }
};

// Runs Write on a fresh writer and returns the saved bytes: a "root" element holding whatever
// Write added.
std::string WriteOne(const std::function<void(TXMLWriter&)>& Write) {
    std::string Stream;
    TXMLWriter W(Stream);
    Write(W);
    W.SaveToStream();
    return Stream;
}

}  // namespace

TEST(CommonXmlWriter, ExampleQueueRequestBytes) {
    std::string Stream = "stale";
    TCommandWriter W(Stream);
    // Clear empties the stream, dropping "stale", before anything is written.
    W.Clear();
    W.SetCommand(XmlGetQueue);
    W.SelectRoot();
    W.AddArgsNode();
    W.WriteInteger("printer_id", -1);
    W.SaveToStream();
    // Args come first, then command and status. A status never set writes value 0 with an empty
    // message.
    EXPECT_EQ(Stream,
              "<root><args><printer_id>-1</printer_id></args><command>XmlGetQueue</command>"
              "<status><value>0</value><message/></status></root>");
}

TEST(CommonXmlWriter, ReplyWithRecordsBytes) {
    std::string Stream;
    TCommandWriter W(Stream);
    W.SetCommand(XmlEnumMonPrinters);
    W.SelectRoot();
    W.AddDataNode();
    for (int Id : {1, 2}) {
        // The guard puts the current node back to data when it leaves scope, so each printer is
        // added under data rather than under the previous printer.
        TXMLSavePointGuard Guard(W);
        W.AddNode("printer");
        W.WriteInteger("id", Id);
        W.WriteBool("active", Id == 1);
    }
    // Though set after the records, the status is written after data and command, so the call
    // order does not move it in the bytes.
    W.SetStatus(true);
    W.SetStatusMessage("done");
    W.SaveToStream();
    EXPECT_EQ(
        Stream,
        "<root><data><printer><id>1</id><active>1</active></printer><printer><id>2</id><active>0</active>"
        "</printer></data><command>XmlEnumMonPrinters</command><status><value>1</value>"
        "<message>done</message></status></root>");
    // Every guard has been undone, so no save point is left open.
    EXPECT_EQ(W.SavePointCount(), 0u);
}

TEST(CommonXmlWriter, TextBytes) {
    struct Case {
        std::string Value, Written, ReadBack;
    } Cases[] = {
        {"a<b & c>d", "<t>a&lt;b &amp; c&gt;d</t>", "a<b & c>d"},
        {"\"quoted\" 'apos'\ttab", "<t>\"quoted\" 'apos'\ttab</t>", "\"quoted\" 'apos'\ttab"},
        {"   ", "<t/>", ""},
        {" \t\r\n", "<t/>", ""},
        {"", "<t/>", ""},
        {" x", "<t> x</t>", " x"},
        {"a\nb\rc\r\nd", "<t>a\r\nb\r\nc\r\nd</t>", "a\r\nb\r\nc\r\nd"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "<t>caf\xC3\xA9 \xE2\x82\xAC</t>", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    // Only <, > and & are escaped in text. Whitespace-only or empty text becomes an empty element
    // and reads back as "", while spaces beside other text stay. Each LF, lone CR or CR LF is
    // written, and read back, as CR LF.
    for (const auto& C : Cases) {
        std::string Doc = WriteOne([&](TXMLWriter& W) { W.WriteString("t", C.Value); });
        EXPECT_EQ(Doc, "<root>" + C.Written + "</root>") << C.Value;
        LoadedReader R(Doc);
        EXPECT_EQ(R.Reader.ReadString("t"), C.ReadBack) << C.Value;
    }
}

// Text XML cannot carry becomes U+FFFD, one per maximal ill-formed part;
// valid text, non-BMP characters included, keeps its exact bytes.
TEST(CommonXmlWriter, InvalidTextBecomesReplacementCharacter) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string Value, Written;
    } Cases[] = {
        {std::string("a\x01"
                     "b"),
         "a" + R + "b"},
        {std::string("nul\0end", 7), "nul" + R + "end"},
        {"esc\x1B[0m", "esc" + R + "[0m"},
        {"tab\tkept\x7F\xC2\x85", "tab\tkept\x7F\xC2\x85"},  // DEL and C1 are XML characters
        {"\xFF", R},
        {"lone \x80 continuation", "lone " + R + " continuation"},
        {"cut \xE2\x82", "cut " + R},  // one part of two bytes
        {"\xE2\x82x", R + "x"},
        {"overlong \xC0\xAF", "overlong " + R + R},
        {"surrogate \xED\xA0\x80", "surrogate " + R + R + R},
        {"beyond \xF4\x90\x80\x80", "beyond " + R + R + R + R},
        {"nonchar \xEF\xBF\xBE \xEF\xBF\xBF", "nonchar " + R + " " + R},
        {"emoji \xF0\x9F\x96\xA8 ok", "emoji \xF0\x9F\x96\xA8 ok"},
        {"last \xF4\x8F\xBF\xBF", "last \xF4\x8F\xBF\xBF"},
        {"<\x02&>", "&lt;" + R + "&amp;&gt;"},
    };
    // A cut-short sequence gives one replacement, while bytes that can never appear give one each:
    // two for the overlong pair, three for the surrogate and four beyond the range. NUL and the
    // controls tested are replaced, tab excepted; DEL and C1 are kept.
    for (const auto& C : Cases) {
        std::string Doc = WriteOne([&](TXMLWriter& W) { W.WriteString("t", C.Value); });
        EXPECT_EQ(Doc, "<root><t>" + C.Written + "</t></root>") << C.Value;
        LoadedReader R(Doc);
        // Reading back gives what XmlValidText makes of the value, so the writer and XmlValidText
        // clean text in the same way.
        EXPECT_EQ(R.Reader.ReadString("t"), XmlValidText(C.Value)) << C.Value;
    }
}

TEST(CommonXmlValues, FloatText) {
    struct Case {
        double Value;
        const char* Text;
    } Cases[] = {
        {0.1235, "0.1235"},
        {5.0, "5"},
        {1.5, "1.5"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {1e20, "1E20"},
        {1e15, "1E15"},
        {999999999999999.0, "999999999999999"},
        {123456.789, "123456.789"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {1.5e-7, "1.5E-7"},
        {-1.25e-9, "-1.25E-9"},
        {2.0 / 3 * 1e17, "6.66666666666667E16"},
        {100, "100"},
        {1e14, "100000000000000"},
    };
    // Up to 15 significant digits are written, with trailing zeros dropped and -0 written as 0.
    // Magnitudes from 0.00001 up to below 1E15 are plain. Others use E with no plus sign or
    // leading zeros, so 1e14 is plain but 1e15 is 1E15, and 0.00001 is plain but 0.000001 is 1E-6.
    for (const auto& C : Cases) EXPECT_EQ(XmlFloatToText(C.Value), C.Text) << C.Value;
}

TEST(CommonXmlValues, FloatTextRoundsAsPrintf) {
    // The wire carries 15 significant digits rounded as printf's "%.14e" does:
    // money amounts, halves at the 15th digit, and values across the range.
    std::vector<double> Values;
    // Money-like values from -2 to 2 in steps of 0.0007.
    for (int64_t N = -20000; N <= 20000; N += 7) Values.push_back(static_cast<double>(N) / 10000);
    // Values just either side of a halfway point at the 15th digit, and the largest, smallest
    // subnormal and smallest normal doubles.
    for (double V : {0.5e-5, 1.0000000000000049, 1.0000000000000051, 123456789012345.5, 9.999999999999995,
                     9.999999999999995e22, 1.7976931348623157e308, 4.9e-324, 2.2250738585072014e-308})
        Values.push_back(V);
    // A fixed seed and a linear congruential step give the same 20000 bit patterns on each run.
    // memcpy turns each into a double, and NaN and infinities are skipped.
    uint64_t Seed = 0x9E3779B97F4A7C15ull;
    for (int I = 0; I < 20000; ++I) {
        Seed = Seed * 6364136223846793005ull + 1442695040888963407ull;
        double V;
        uint64_t Bits = Seed;
        std::memcpy(&V, &Bits, sizeof V);
        if (std::isfinite(V)) Values.push_back(V);
    }
    for (double V : Values) {
        char Reference[64];
        std::snprintf(Reference, sizeof Reference, "%.14e", V);
        const std::string Text = XmlFloatToText(V);
        // Both texts are compared as the doubles they parse to, so "1E-6" matches printf's
        // "1.00000000000000e-06" even though the strings differ.
        EXPECT_EQ(std::strtod(Text.c_str(), nullptr), V == 0 ? 0.0 : std::strtod(Reference, nullptr))
            << Reference << " written as " << Text;
    }
}

TEST(CommonXmlValues, FloatRead) {
    struct Case {
        const char* Text;
        double Value;
    } Good[] = {{"1E20", 1e20}, {"1.5e-7", 1.5e-7}, {"-3", -3}, {"0.1235", 0.1235}, {"+2", 2}, {".5", 0.5}};
    for (const auto& C : Good) EXPECT_DOUBLE_EQ(XmlTextToFloat(C.Text), C.Value) << C.Text;
    // An optional sign, a leading dot and an exponent in either case are accepted. Empty text, a
    // comma, inf, nan, hex, a leading space, a doubled sign and trailing characters are refused,
    // with the text quoted in the message.
    for (const char* Bad : {"", "abc", "1,5", "inf", "nan", "1.5x", " 1", "--1", "0x10"})
        EXPECT_EQ(ErrorOf([&] { XmlTextToFloat(Bad); }),
                  std::string("\"") + Bad + "\" is not a valid ISO float.");
}

TEST(CommonXmlValues, IntegerRead) {
    EXPECT_EQ(XmlTextToInteger("-1"), -1);
    EXPECT_EQ(XmlTextToInteger("+5"), 5);
    EXPECT_EQ(XmlTextToInteger("2147483647"), 2147483647);
    EXPECT_EQ(XmlTextToInt64("2147483648"), 2147483648LL);
    EXPECT_EQ(XmlTextToInt64("-9223372036854775808"), INT64_MIN);
    // XmlTextToInteger keeps to 32 bits, so 2147483648 is refused there but read by
    // XmlTextToInt64. Integer errors quote the text in single quotes, unlike the float, bool and
    // datetime errors.
    for (const char* Bad : {"", " 1", "1.0", "0x10", "2147483648", "abc", "-"})
        EXPECT_EQ(ErrorOf([&] { XmlTextToInteger(Bad); }),
                  std::string("'") + Bad + "' is not a valid integer value");
    // One above the largest 64-bit value is refused just as 2147483648 is for 32 bits.
    EXPECT_EQ(ErrorOf([] { XmlTextToInt64("9223372036854775808"); }),
              "'9223372036854775808' is not a valid integer value");
}

TEST(CommonXmlValues, BoolRead) {
    // Words are matched without regard to case, and digits only as 1 and 0, so "2", "yes" and a
    // leading space are refused.
    for (const char* T : {"1", "true", "TRUE", "True"}) EXPECT_TRUE(XmlTextToBool(T)) << T;
    for (const char* F : {"0", "false", "FALSE", "fAlSe"}) EXPECT_FALSE(XmlTextToBool(F)) << F;
    for (const char* Bad : {"", "yes", "2", " 1"})
        EXPECT_EQ(ErrorOf([&] { XmlTextToBool(Bad); }),
                  std::string("\"") + Bad + "\" is not a valid ISO boolean.");
}

TEST(CommonXmlValues, DateTimeWriteDropsFractions) {
    // Milliseconds are dropped, not rounded: 09.700 is written as :09.
    EXPECT_EQ(XmlDateTimeToText(EncodeDateTime({2024, 1, 31, 13, 45, 9, 700})), "2024-01-31T13:45:09");
    // 0 stands for midnight of 1899-12-30.
    EXPECT_EQ(XmlDateTimeToText(0), "1899-12-30T00:00:00");
    EXPECT_EQ(XmlDateTimeToText(EncodeDateTime({2000, 2, 29, 23, 59, 59, 0})), "2000-02-29T23:59:59");
}

TEST(CommonXmlValues, DateTimeRead) {
    const TDateTime Base = EncodeDateTime({2024, 1, 31, 13, 45, 9, 0});
    const TDateTime WithMs = EncodeDateTime({2024, 1, 31, 13, 45, 9, 250});
    struct tm Utc {};
    Utc.tm_year = 124, Utc.tm_mon = 0, Utc.tm_mday = 31, Utc.tm_hour = 13, Utc.tm_min = 45, Utc.tm_sec = 9;
    // timegm takes the fields as UTC, with tm_year counted from 1900 (124 for 2024) and tm_mon
    // from 0.
    const std::time_t UtcSecs = timegm(&Utc);
    struct Case {
        const char* Text;
        TDateTime Value;
    } Good[] = {
        {"2024-01-31T13:45:09", Base},
        {"2024-01-31 13:45:09", Base},
        {"20240131T134509", Base},
        {"2024-01-31T13:45:09.250", WithMs},
        {"2024-01-31T13:45:09,25", WithMs},
        {"2024-01-31T13:45", EncodeDateTime({2024, 1, 31, 13, 45, 0, 0})},
        {"2024-01-31T13:45:09Z", UnixToDateTime(UtcSecs)},
        {"2024-01-31T13:45:09+02:00", UnixToDateTime(UtcSecs - 7200)},
        {"20240131T134509-0130", UnixToDateTime(UtcSecs + 5400)},
    };
    // A zone moves the time to UTC first: 13:45:09 at +02:00 is 7200 seconds earlier in UTC, and
    // at -01:30 5400 seconds later. Text without a zone is taken as it stands. The tolerance of
    // 1e-9 days is about 86 microseconds.
    for (const auto& C : Good) EXPECT_NEAR(XmlTextToDateTime(C.Text), C.Value, 1e-9) << C.Text;
    // Refused cases are a date with no time, month 13, 30 February, hour 24, an unknown zone
    // letter, a dot with no digits and a one-digit offset.
    for (const char* Bad :
         {"", "2024-01-31", "2024-13-01T00:00:00", "2024-02-30T00:00:00", "2024-01-31T24:00:00",
          "2024-01-31T13:45:09X", "garbage", "2024-01-31T13:45:09.", "2024-01-31T13:45:09+2"})
        EXPECT_EQ(ErrorOf([&] { XmlTextToDateTime(Bad); }),
                  std::string("\"") + Bad + "\" is not a valid ISO datetime.");
}

TEST(CommonXmlReader, TypedReadsRoundTripAndDefaults) {
    std::string Doc = WriteOne([](TXMLWriter& W) {
        W.WriteString("s", "text");
        W.WriteInteger("i", -42);
        W.WriteInt64("l", 1234567890123LL);
        W.WriteFloat("f", 0.1235);
        W.WriteBool("b", true);
        W.WriteDateTime("d", EncodeDateTime({2024, 1, 31, 13, 45, 9, 700}));
        W.WriteCurrency("c", TCurrency::FromRaw(15000));
        W.WriteString("empty", "");
    });
    // The currency's raw 15000 is written as 1.5.
    EXPECT_NE(Doc.find("<c>1.5</c>"), std::string::npos);
    LoadedReader R(Doc);
    EXPECT_EQ(R.Reader.ReadString("s"), "text");
    EXPECT_EQ(R.Reader.ReadInteger("i"), -42);
    EXPECT_EQ(R.Reader.ReadInt64("l"), 1234567890123LL);
    EXPECT_DOUBLE_EQ(R.Reader.ReadFloat("f"), 0.1235);
    EXPECT_TRUE(R.Reader.ReadBool("b"));
    // The 700 ms were dropped on writing, so the value read back has none.
    EXPECT_NEAR(R.Reader.ReadDateTime("d"), EncodeDateTime({2024, 1, 31, 13, 45, 9, 0}), 1e-9);
    EXPECT_EQ(R.Reader.ReadCurrency("c").Raw(), 15000);
    // Missing elements read as defaults.
    EXPECT_EQ(R.Reader.ReadString("none"), "");
    EXPECT_EQ(R.Reader.ReadInteger("none"), 0);
    EXPECT_EQ(R.Reader.ReadInt64("none"), 0);
    EXPECT_EQ(R.Reader.ReadFloat("none"), 0.0);
    EXPECT_FALSE(R.Reader.ReadBool("none"));
    EXPECT_EQ(R.Reader.ReadDateTime("none"), 0.0);
    EXPECT_EQ(R.Reader.ReadCurrency("none").Raw(), 0);
    // An empty element is not a missing one.
    EXPECT_EQ(ErrorOf([&] { R.Reader.ReadInteger("empty"); }), "'' is not a valid integer value");
    EXPECT_EQ(ErrorOf([&] { R.Reader.ReadBool("empty"); }), "\"\" is not a valid ISO boolean.");
    EXPECT_EQ(R.Reader.ReadString("empty"), "");
}

TEST(CommonXmlReader, CurrencyFromFloatRoundsHalfEven) {
    struct Case {
        const char* Text;
        int64_t Raw;
    } Cases[] = {{"1.5", 15000}, {"2.25", 22500}, {"0.00005", 0}, {"-0.00025", -2}, {"12.3456", 123456}};
    // Raw values are ten-thousandths, rounded half to even: 0.00005 is 0.5 and goes to 0, -0.00025
    // is -2.5 and goes to -2, and 12.3456 keeps its four places as 123456.
    for (const auto& C : Cases) {
        LoadedReader R(std::string("<root><c>") + C.Text + "</c></root>");
        EXPECT_EQ(R.Reader.ReadCurrency("c").Raw(), C.Raw) << C.Text;
    }
    // A float that fits but whose money value does not.
    for (const char* Text : {"2e16", "-1E300", "922337203685477.6"}) {
        LoadedReader R(std::string("<root><c>") + Text + "</c></root>");
        // The float parses, but times 10000 it leaves the 64-bit range: 922337203685477.6 gives
        // 9223372036854776000, above 9223372036854775807, and 2e16 gives 2e20.
        EXPECT_EQ(ErrorOf([&] { R.Reader.ReadCurrency("c"); }),
                  std::string("\"") + Text + "\" is out of the range of money values");
    }
}

TEST(CommonXmlReader, LoadErrors) {
    struct Case {
        std::string Bytes, Message;
    } Cases[] = {
        {"", "XML stream is empty"},
        {"<other/>", "Invalid root node"},
        {"<Root></Root>", "Invalid root node"},
        {"   ", "Invalid root node"},
        {"<!-- only a comment -->", "Invalid root node"},
    };
    for (const auto& C : Cases) {
        // The root must be named "root" exactly, so "Root" fails. A document with no element (only
        // spaces or a comment) fails the same way, and only zero bytes count as empty.
        std::string Bytes = C.Bytes;
        TXMLReader R(Bytes);
        EXPECT_EQ(ErrorOf([&] { R.LoadFromStream(); }), C.Message) << C.Bytes;
    }
    // Malformed documents give the parser's own text.
    for (std::string Bad : {"<root><a></root>", "<root", "<root><a>x</b></root>", "\xFF\xFE<"}) {
        TXMLReader R(Bad);
        try {
            R.LoadFromStream();
            ADD_FAILURE() << "loaded: " << Bad;
        } catch (const EStreamError& E) {
            // Only that some parser text is given is checked, not its wording.
            EXPECT_FALSE(std::string(E.what()).empty());
        }
    }
}

TEST(CommonXmlReader, LenientParsing) {
    struct Case {
        std::string Bytes, Expected;
    } Cases[] = {
        {"<?xml version=\"1.0\"?>\r\n<root>\r\n  <a>x</a>\r\n</root>", "x"},
        {"\xEF\xBB\xBF<root><a>caf\xC3\xA9</a></root>", "caf\xC3\xA9"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><root><a>caf\xE9 \x80</a></root>",
         "caf\xC3\xA9 \xE2\x82\xAC"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><root><a>\xE9</a></root>", "\xC3\xA9"},
        {"<root><!-- note --><a>a<![CDATA[<b>]]>c</a></root>", "a<b>c"},
        {"<root><a>&#233;&quot;&apos;</a></root>", "\xC3\xA9\"'"},
        {"<root><a x=\"1\">v</a></root>", "v"},
        {"<root><a>&bogus;</a></root>", "&bogus;"},
    };
    // The declaration, a byte-order mark, comments, CDATA, character references and attributes are
    // all accepted. Text in windows-1252 or ISO-8859-1 comes out as UTF-8. An unknown entity is
    // kept as literal text, whereas the streaming reader throws "undefined entity" on one.
    for (const auto& C : Cases) {
        LoadedReader R(C.Bytes);
        EXPECT_EQ(R.Reader.ReadString("a"), C.Expected) << C.Bytes;
    }
    // UTF-16 with a byte-order mark.
    std::string Utf16 = "\xFF\xFE";
    // Builds UTF-16 little-endian by putting a zero byte after each ASCII byte, behind the FF FE
    // mark.
    for (char Ch : std::string("<root><a>z</a></root>")) {
        Utf16 += Ch;
        Utf16 += '\0';
    }
    LoadedReader R16(Utf16);
    EXPECT_EQ(R16.Reader.ReadString("a"), "z");
}

TEST(CommonXmlReader, NodeSelectionAndLists) {
    std::string Doc = WriteOne([](TXMLWriter& W) {
        W.AddDataNode();
        for (int I = 0; I < 3; ++I) {
            TXMLSavePointGuard G(W);
            W.AddNode("job");
            W.WriteInteger("id", 10 + I);
            // With no guard of its own, "inner" stays current and the next string goes into it;
            // the job's guard undoes both steps.
            W.AddNode("inner");
            W.WriteString("t", "n" + std::to_string(I));
        }
    });
    LoadedReader R(Doc);
    R.Reader.SelectData();
    ASSERT_EQ(R.Reader.ItemCount(), 3);
    for (int I = 0; I < R.Reader.ItemCount(); ++I) {
        // SelectNode(I) picks the I-th child of the current node, and the guard takes the reader
        // back to data before the next record, which is why CurrentNodeName is "data" after the
        // loop.
        TXMLSavePointGuard G(R.Reader);
        R.Reader.SelectNode(I);
        EXPECT_EQ(R.Reader.ReadInteger("id"), 10 + I);
        R.Reader.SelectNode("inner");
        EXPECT_EQ(R.Reader.ReadString("t"), "n" + std::to_string(I));
    }
    EXPECT_EQ(R.Reader.CurrentNodeName(), "data");
    EXPECT_EQ(ErrorOf([&] { R.Reader.SelectNode(3); }), "Node \"3\" is not found");
    EXPECT_EQ(ErrorOf([&] { R.Reader.SelectNode(-1); }), "Node \"-1\" is not found");
    EXPECT_EQ(ErrorOf([&] { R.Reader.SelectNode("nothing"); }), "Node \"nothing\" is not found");
    EXPECT_EQ(ErrorOf([&] { R.Reader.SelectArgs(); }), "Node \"args\" is not found");
    // SelectArgs failed, yet it left the reader at root rather than at data where it stood.
    EXPECT_EQ(R.Reader.CurrentNodeName(), "root");
    // No save point is open here, so Rollback throws.
    EXPECT_EQ(ErrorOf([&] { R.Reader.Rollback(); }), "Empty XML stack");
}

// Records are looked up by index one after another; lookups out of order,
// under another parent and after a reload must still find the right node.
TEST(CommonXmlReader, IndexLookupsInAnyOrder) {
    // Five records, each holding a "t" text made from Prefix and its index, followed by two "sub"
    // children.
    auto Records = [](const std::string& Prefix) {
        return WriteOne([&](TXMLWriter& W) {
            W.AddDataNode();
            for (int I = 0; I < 5; ++I) {
                TXMLSavePointGuard G(W);
                W.AddNode("rec");
                W.WriteString("t", Prefix + std::to_string(I));
                for (int K = 0; K < 2; ++K) {
                    TXMLSavePointGuard Inner(W);
                    W.AddNode("sub");
                    W.WriteInteger("k", K);
                }
            }
        });
    };
    LoadedReader R(Records("a"));
    // Starts from data for every lookup, and the guard restores the node afterwards.
    auto TextAt = [&](int I) {
        R.Reader.SelectData();
        TXMLSavePointGuard G(R.Reader);
        R.Reader.SelectNode(I);
        return R.Reader.ReadString("t");
    };
    // Indexes go forward, back and repeat, so no lookup may depend on the one before.
    for (int I : {0, 1, 2, 4, 3, 1, 0, 4}) EXPECT_EQ(TextAt(I), "a" + std::to_string(I));
    // A child of another parent, then back to the records.
    R.Reader.SelectData();
    {
        TXMLSavePointGuard G(R.Reader);
        R.Reader.SelectNode(2);
        R.Reader.SelectNode(2);  // <t>, <sub k=0>, <sub k=1>
        // Index 2 is counted among record 2's own children, so this reads the second sub rather
        // than record 2 again.
        EXPECT_EQ(R.Reader.ReadInteger("k"), 1);
    }
    // Back at data, index 3 is counted among the records again.
    EXPECT_EQ(TextAt(3), "a3");
    EXPECT_EQ(ErrorOf([&] { TextAt(5); }), "Node \"5\" is not found");
    // A new document in the same reader.
    R.Bytes = Records("b");
    // Loading again replaces the first document, and lookups read the new records.
    R.Reader.LoadFromStream();
    EXPECT_EQ(TextAt(4), "b4");
    EXPECT_EQ(TextAt(2), "b2");
}

TEST(CommonXmlWriter, ClearKeepsCommandAndEmptiesStream) {
    std::string Stream;
    TCommandWriter W(Stream);
    W.SetCommand(XmlGetSettings);
    W.SetStatus(true);
    W.AddArgsNode();
    W.WriteInteger("x", 1);
    W.SaveToStream();
    // Clear empties the stream and the written nodes but keeps the command and status, which the
    // next save writes again.
    W.Clear();
    EXPECT_TRUE(Stream.empty());
    EXPECT_EQ(W.Command(), XmlGetSettings);
    EXPECT_TRUE(W.Status());
    W.SaveToStream();
    EXPECT_EQ(Stream,
              "<root><command>XmlGetSettings</command><status><value>1</value><message/></status></root>");
}

TEST(CommonXmlCommands, NamesRoundTrip) {
    for (int Code = 0; Code < XmlCommandCount; ++Code) {
        std::string Stream;
        TCommandWriter W(Stream);
        W.SetCommand(static_cast<TXMLCommand>(Code));
        W.SetStatusMessage("m" + std::to_string(Code));
        W.SaveToStream();
        TCommandReader R(Stream);
        R.LoadFromStream();
        EXPECT_EQ(R.Command(), Code);
        EXPECT_EQ(R.StatusMessage(), "m" + std::to_string(Code));
        // Each command's name reads back as its code, and loading leaves the reader at the status
        // element.
        EXPECT_EQ(R.CurrentNodeName(), "status");
    }
    EXPECT_STREQ(XmlCommandNames[XmlSetChargingOptions], "XmlSetChargingOptions");
    EXPECT_STREQ(XmlCommandNames[XmlRunSchedule], "XmlRunSchedule");
    EXPECT_STREQ(XmlCommandNames[XmlGetQuotas], "XmlGetQuotas");
    EXPECT_STREQ(XmlCommandNames[XmlAdjustBalance], "XmlAdjustBalance");
    EXPECT_STREQ(XmlCommandNames[XmlGetQuotaStatus], "XmlGetQuotaStatus");
    EXPECT_STREQ(XmlCommandNames[XmlGetCentralStatus], "XmlGetCentralStatus");
    EXPECT_STREQ(XmlCommandNames[XmlSelSiteHistory], "XmlSelSiteHistory");
    EXPECT_STREQ(XmlCommandNames[XmlSelSiteGroupedUsage], "XmlSelSiteGroupedUsage");
    EXPECT_STREQ(XmlCommandNames[XmlGetSiteBalances], "XmlGetSiteBalances");
    // XmlGetSiteBalances is the last command, so a command added after it changes XmlCommandCount
    // and fails this check.
    EXPECT_EQ(XmlGetSiteBalances + 1, XmlCommandCount);
}

TEST(CommonXmlCommands, EnvelopeReading) {
    struct Case {
        std::string Bytes;
        TXMLCommand Command;
        bool Status;
        std::string Error;
    } Cases[] = {
        {"<root><command>XmlGetQueue</command><status><value>true</value><message>ok</message></status></"
         "root>",
         XmlGetQueue, true, ""},
        {"<root><command>xmlgetqueue</command><status><value>1</value></status></root>", XmlInvalidCommand,
         true, ""},
        {"<root><command>XmlNothing</command><status/></root>", XmlInvalidCommand, false, ""},
        {"<root><status><value>0</value></status></root>", XmlInvalidCommand, false, ""},
        {"<root><command>XmlGetQueue</command></root>", XmlInvalidCommand, false,
         "Node \"status\" is not found"},
        {"<root><command>XmlGetQueue</command><status><value>maybe</value></status></root>",
         XmlInvalidCommand, false, "\"maybe\" is not a valid ISO boolean."},
    };
    for (const auto& C : Cases) {
        std::string Bytes = C.Bytes;
        TCommandReader R(Bytes);
        // Command names match only exactly, so a lowercase, unknown or missing name reads as
        // XmlInvalidCommand without an error. A status with no value reads as false. A missing
        // status or an unreadable value is thrown.
        EXPECT_EQ(ErrorOf([&] { R.LoadFromStream(); }), C.Error.empty() ? "<no error>" : C.Error) << C.Bytes;
        if (C.Error.empty()) {
            EXPECT_EQ(R.Command(), C.Command) << C.Bytes;
            EXPECT_EQ(R.Status(), C.Status) << C.Bytes;
        }
    }
    // Without "args" the document loads, but selecting them names the node.
    std::string NoArgs = "<root><command>XmlGetQueue</command><status><value>0</value></status></root>";
    TCommandReader R(NoArgs);
    R.LoadFromStream();
    EXPECT_EQ(ErrorOf([&] { R.SelectArgs(); }), "Node \"args\" is not found");
}

TEST(CommonXmlWriter, XmllintAcceptsWrittenDocuments) {
    std::vector<std::string> Docs;
    {
        std::string S;
        TCommandWriter W(S);
        W.SetCommand(XmlSetSettings);
        W.AddArgsNode();
        W.WriteString("accesspassword", "p<&>\"'");
        W.WriteString("multi", "line1\nline2\r\nline3");
        W.WriteString("blank", "   ");
        W.WriteFloat("f", 1e-7);
        W.WriteDateTime("d", EncodeDateTime({2024, 1, 31, 13, 45, 9, 700}));
        W.WriteString("utf8", "\xC3\xA9\xE2\x82\xAC");
        W.WriteString("invalid",
                      std::string("\x01\x1F\xFF\xC0\xAF\xED\xA0\x80\xEF\xBF\xBE\0\xF0\x9F\x96\xA8", 16));
        W.SetStatusMessage("message & more \x02\xFE");
        W.SaveToStream();
        Docs.push_back(S);
    }
    {
        std::string S;
        TCommandWriter W(S);
        W.SaveToStream();
        Docs.push_back(S);
    }
    char Path[] = "/tmp/quorvel_xmllintXXXXXX";
    // mkstemp replaces the X's with a unique name and creates the file.
    int Fd = mkstemp(Path);
    ASSERT_GE(Fd, 0);
    // The descriptor is closed because each document is written through an ofstream opened by
    // path.
    close(Fd);
    for (const auto& Doc : Docs) {
        std::ofstream(Path, std::ios::binary) << Doc;
        std::string Cmd = std::string("xmllint --noout ") + Path + " 2>&1";
        // xmllint --noout only checks the file. std::system gives 0 when the command exits with
        // status 0, so this test needs xmllint on the path.
        EXPECT_EQ(std::system(Cmd.c_str()), 0) << Doc;
    }
    std::remove(Path);
}

TEST(CommonXmlReader, ArbitraryBytesNeverCrash) {
    const std::string Seed =
        "<root><args><printer_id>-1</printer_id><t>a&amp;b</t></args><command>XmlGetQueue</command>"
        "<status><value>0</value><message/></status></root>";
    // A fixed seed makes the 3000 mutated documents the same on each run.
    std::mt19937 Rng(12345);
    int Loaded = 0;
    for (int Round = 0; Round < 3000; ++Round) {
        std::string Bytes = Seed;
        // One to six edits, each replacing a byte, deleting one to eight bytes, or inserting a
        // byte.
        int Edits = 1 + static_cast<int>(Rng() % 6);
        // The empty check keeps Rng() % Bytes.size() from dividing by zero.
        for (int E = 0; E < Edits && !Bytes.empty(); ++E) {
            size_t Pos = Rng() % Bytes.size();
            switch (Rng() % 3) {
                case 0:
                    Bytes[Pos] = static_cast<char>(Rng() % 256);
                    break;
                case 1:
                    Bytes.erase(Pos, 1 + Rng() % 8);
                    break;
                default:
                    Bytes.insert(Pos, 1, static_cast<char>(Rng() % 256));
                    break;
            }
        }
        TCommandReader R(Bytes);
        // Any Exception counts as handled input; anything else escaping, or a crash, fails the
        // test.
        try {
            R.LoadFromStream();
            R.SelectArgs();
            (void)R.ReadInteger("printer_id");
            (void)R.ReadString("t");
            ++Loaded;
        } catch (const Exception&) {
        }
    }
    // At least one mutated document must still load and read through, so the loop covers the
    // success path and not only failures.
    EXPECT_GT(Loaded, 0);
}

TEST(CommonXmlWriter, LeftoverSavePointReportedOnDestruction) {
    std::string Stream;
    testing::internal::CaptureStderr();
    {
        TXMLWriter W(Stream);
        W.SavePoint();
    }
    // A writer destroyed with a save point still open writes "Non-empty XML stack" to stderr; the
    // test goes on, so no exception escaped the destructor.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Non-empty XML stack"), std::string::npos);
    testing::internal::CaptureStderr();
    {
        TXMLWriter W(Stream);
        W.SavePoint();
        W.Rollback();
    }
    // A save point balanced by Rollback leaves nothing to report.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
