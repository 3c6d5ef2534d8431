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
    std::string bytes;
    TXMLReader reader{bytes};
    explicit LoadedReader(std::string b) : bytes(std::move(b)) { reader.LoadFromStream(); }
};

std::string WriteOne(const std::function<void(TXMLWriter&)>& write) {
    std::string stream;
    TXMLWriter w(stream);
    write(w);
    w.SaveToStream();
    return stream;
}

}  // namespace

TEST(CommonXmlWriter, ExampleQueueRequestBytes) {
    std::string stream = "stale";
    TCommandWriter w(stream);
    w.Clear();
    w.SetCommand(XmlGetQueue);
    w.SelectRoot();
    w.AddArgsNode();
    w.WriteInteger("printer_id", -1);
    w.SaveToStream();
    EXPECT_EQ(stream,
              "<root><args><printer_id>-1</printer_id></args><command>XmlGetQueue</command>"
              "<status><value>0</value><message/></status></root>");
}

TEST(CommonXmlWriter, ReplyWithRecordsBytes) {
    std::string stream;
    TCommandWriter w(stream);
    w.SetCommand(XmlEnumMonPrinters);
    w.SelectRoot();
    w.AddDataNode();
    for (int id : {1, 2}) {
        TXMLSavePointGuard guard(w);
        w.AddNode("printer");
        w.WriteInteger("id", id);
        w.WriteBool("active", id == 1);
    }
    w.SetStatus(true);
    w.SetStatusMessage("done");
    w.SaveToStream();
    EXPECT_EQ(
        stream,
        "<root><data><printer><id>1</id><active>1</active></printer><printer><id>2</id><active>0</active>"
        "</printer></data><command>XmlEnumMonPrinters</command><status><value>1</value>"
        "<message>done</message></status></root>");
    EXPECT_EQ(w.SavePointCount(), 0u);
}

TEST(CommonXmlWriter, TextBytes) {
    struct Case {
        std::string value, written, readBack;
    } cases[] = {
        {"a<b & c>d", "<t>a&lt;b &amp; c&gt;d</t>", "a<b & c>d"},
        {"\"quoted\" 'apos'\ttab", "<t>\"quoted\" 'apos'\ttab</t>", "\"quoted\" 'apos'\ttab"},
        {"   ", "<t/>", ""},
        {" \t\r\n", "<t/>", ""},
        {"", "<t/>", ""},
        {" x", "<t> x</t>", " x"},
        {"a\nb\rc\r\nd", "<t>a\r\nb\r\nc\r\nd</t>", "a\r\nb\r\nc\r\nd"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "<t>caf\xC3\xA9 \xE2\x82\xAC</t>", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        std::string doc = WriteOne([&](TXMLWriter& w) { w.WriteString("t", c.value); });
        EXPECT_EQ(doc, "<root>" + c.written + "</root>") << c.value;
        LoadedReader r(doc);
        EXPECT_EQ(r.reader.ReadString("t"), c.readBack) << c.value;
    }
}

// Text XML cannot carry becomes U+FFFD, one per maximal ill-formed part;
// valid text, non-BMP characters included, keeps its exact bytes.
TEST(CommonXmlWriter, InvalidTextBecomesReplacementCharacter) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string value, written;
    } cases[] = {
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
    for (const auto& c : cases) {
        std::string doc = WriteOne([&](TXMLWriter& w) { w.WriteString("t", c.value); });
        EXPECT_EQ(doc, "<root><t>" + c.written + "</t></root>") << c.value;
        LoadedReader r(doc);
        EXPECT_EQ(r.reader.ReadString("t"), XmlValidText(c.value)) << c.value;
    }
}

TEST(CommonXmlValues, FloatText) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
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
    for (const auto& c : cases) EXPECT_EQ(XmlFloatToText(c.value), c.text) << c.value;
}

TEST(CommonXmlValues, FloatTextRoundsAsPrintf) {
    // The wire carries 15 significant digits rounded as printf's "%.14e" does:
    // money amounts, halves at the 15th digit, and values across the range.
    std::vector<double> values;
    for (int64_t n = -20000; n <= 20000; n += 7) values.push_back(static_cast<double>(n) / 10000);
    for (double v : {0.5e-5, 1.0000000000000049, 1.0000000000000051, 123456789012345.5, 9.999999999999995,
                     9.999999999999995e22, 1.7976931348623157e308, 4.9e-324, 2.2250738585072014e-308})
        values.push_back(v);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        double v;
        uint64_t bits = seed;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    for (double v : values) {
        char reference[64];
        std::snprintf(reference, sizeof reference, "%.14e", v);
        const std::string text = XmlFloatToText(v);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v == 0 ? 0.0 : std::strtod(reference, nullptr))
            << reference << " written as " << text;
    }
}

TEST(CommonXmlValues, FloatRead) {
    struct Case {
        const char* text;
        double value;
    } good[] = {{"1E20", 1e20}, {"1.5e-7", 1.5e-7}, {"-3", -3}, {"0.1235", 0.1235}, {"+2", 2}, {".5", 0.5}};
    for (const auto& c : good) EXPECT_DOUBLE_EQ(XmlTextToFloat(c.text), c.value) << c.text;
    for (const char* bad : {"", "abc", "1,5", "inf", "nan", "1.5x", " 1", "--1", "0x10"})
        EXPECT_EQ(ErrorOf([&] { XmlTextToFloat(bad); }),
                  std::string("\"") + bad + "\" is not a valid ISO float.");
}

TEST(CommonXmlValues, IntegerRead) {
    EXPECT_EQ(XmlTextToInteger("-1"), -1);
    EXPECT_EQ(XmlTextToInteger("+5"), 5);
    EXPECT_EQ(XmlTextToInteger("2147483647"), 2147483647);
    EXPECT_EQ(XmlTextToInt64("2147483648"), 2147483648LL);
    EXPECT_EQ(XmlTextToInt64("-9223372036854775808"), INT64_MIN);
    for (const char* bad : {"", " 1", "1.0", "0x10", "2147483648", "abc", "-"})
        EXPECT_EQ(ErrorOf([&] { XmlTextToInteger(bad); }),
                  std::string("'") + bad + "' is not a valid integer value");
    EXPECT_EQ(ErrorOf([] { XmlTextToInt64("9223372036854775808"); }),
              "'9223372036854775808' is not a valid integer value");
}

TEST(CommonXmlValues, BoolRead) {
    for (const char* t : {"1", "true", "TRUE", "True"}) EXPECT_TRUE(XmlTextToBool(t)) << t;
    for (const char* f : {"0", "false", "FALSE", "fAlSe"}) EXPECT_FALSE(XmlTextToBool(f)) << f;
    for (const char* bad : {"", "yes", "2", " 1"})
        EXPECT_EQ(ErrorOf([&] { XmlTextToBool(bad); }),
                  std::string("\"") + bad + "\" is not a valid ISO boolean.");
}

TEST(CommonXmlValues, DateTimeWriteDropsFractions) {
    EXPECT_EQ(XmlDateTimeToText(EncodeDateTime({2024, 1, 31, 13, 45, 9, 700})), "2024-01-31T13:45:09");
    EXPECT_EQ(XmlDateTimeToText(0), "1899-12-30T00:00:00");
    EXPECT_EQ(XmlDateTimeToText(EncodeDateTime({2000, 2, 29, 23, 59, 59, 0})), "2000-02-29T23:59:59");
}

TEST(CommonXmlValues, DateTimeRead) {
    const TDateTime base = EncodeDateTime({2024, 1, 31, 13, 45, 9, 0});
    const TDateTime withMs = EncodeDateTime({2024, 1, 31, 13, 45, 9, 250});
    struct tm utc {};
    utc.tm_year = 124, utc.tm_mon = 0, utc.tm_mday = 31, utc.tm_hour = 13, utc.tm_min = 45, utc.tm_sec = 9;
    const std::time_t utcSecs = timegm(&utc);
    struct Case {
        const char* text;
        TDateTime value;
    } good[] = {
        {"2024-01-31T13:45:09", base},
        {"2024-01-31 13:45:09", base},
        {"20240131T134509", base},
        {"2024-01-31T13:45:09.250", withMs},
        {"2024-01-31T13:45:09,25", withMs},
        {"2024-01-31T13:45", EncodeDateTime({2024, 1, 31, 13, 45, 0, 0})},
        {"2024-01-31T13:45:09Z", UnixToDateTime(utcSecs)},
        {"2024-01-31T13:45:09+02:00", UnixToDateTime(utcSecs - 7200)},
        {"20240131T134509-0130", UnixToDateTime(utcSecs + 5400)},
    };
    for (const auto& c : good) EXPECT_NEAR(XmlTextToDateTime(c.text), c.value, 1e-9) << c.text;
    for (const char* bad :
         {"", "2024-01-31", "2024-13-01T00:00:00", "2024-02-30T00:00:00", "2024-01-31T24:00:00",
          "2024-01-31T13:45:09X", "garbage", "2024-01-31T13:45:09.", "2024-01-31T13:45:09+2"})
        EXPECT_EQ(ErrorOf([&] { XmlTextToDateTime(bad); }),
                  std::string("\"") + bad + "\" is not a valid ISO datetime.");
}

TEST(CommonXmlReader, TypedReadsRoundTripAndDefaults) {
    std::string doc = WriteOne([](TXMLWriter& w) {
        w.WriteString("s", "text");
        w.WriteInteger("i", -42);
        w.WriteInt64("l", 1234567890123LL);
        w.WriteFloat("f", 0.1235);
        w.WriteBool("b", true);
        w.WriteDateTime("d", EncodeDateTime({2024, 1, 31, 13, 45, 9, 700}));
        w.WriteCurrency("c", TCurrency::FromRaw(15000));
        w.WriteString("empty", "");
    });
    EXPECT_NE(doc.find("<c>1.5</c>"), std::string::npos);
    LoadedReader r(doc);
    EXPECT_EQ(r.reader.ReadString("s"), "text");
    EXPECT_EQ(r.reader.ReadInteger("i"), -42);
    EXPECT_EQ(r.reader.ReadInt64("l"), 1234567890123LL);
    EXPECT_DOUBLE_EQ(r.reader.ReadFloat("f"), 0.1235);
    EXPECT_TRUE(r.reader.ReadBool("b"));
    EXPECT_NEAR(r.reader.ReadDateTime("d"), EncodeDateTime({2024, 1, 31, 13, 45, 9, 0}), 1e-9);
    EXPECT_EQ(r.reader.ReadCurrency("c").Raw(), 15000);
    // Missing elements read as defaults.
    EXPECT_EQ(r.reader.ReadString("none"), "");
    EXPECT_EQ(r.reader.ReadInteger("none"), 0);
    EXPECT_EQ(r.reader.ReadInt64("none"), 0);
    EXPECT_EQ(r.reader.ReadFloat("none"), 0.0);
    EXPECT_FALSE(r.reader.ReadBool("none"));
    EXPECT_EQ(r.reader.ReadDateTime("none"), 0.0);
    EXPECT_EQ(r.reader.ReadCurrency("none").Raw(), 0);
    // An empty element is not a missing one.
    EXPECT_EQ(ErrorOf([&] { r.reader.ReadInteger("empty"); }), "'' is not a valid integer value");
    EXPECT_EQ(ErrorOf([&] { r.reader.ReadBool("empty"); }), "\"\" is not a valid ISO boolean.");
    EXPECT_EQ(r.reader.ReadString("empty"), "");
}

TEST(CommonXmlReader, CurrencyFromFloatRoundsHalfEven) {
    struct Case {
        const char* text;
        int64_t raw;
    } cases[] = {{"1.5", 15000}, {"2.25", 22500}, {"0.00005", 0}, {"-0.00025", -2}, {"12.3456", 123456}};
    for (const auto& c : cases) {
        LoadedReader r(std::string("<root><c>") + c.text + "</c></root>");
        EXPECT_EQ(r.reader.ReadCurrency("c").Raw(), c.raw) << c.text;
    }
    // A float that fits but whose money value does not.
    for (const char* text : {"2e16", "-1E300", "922337203685477.6"}) {
        LoadedReader r(std::string("<root><c>") + text + "</c></root>");
        EXPECT_EQ(ErrorOf([&] { r.reader.ReadCurrency("c"); }),
                  std::string("\"") + text + "\" is out of the range of money values");
    }
}

TEST(CommonXmlReader, LoadErrors) {
    struct Case {
        std::string bytes, message;
    } cases[] = {
        {"", "XML stream is empty"},
        {"<other/>", "Invalid root node"},
        {"<Root></Root>", "Invalid root node"},
        {"   ", "Invalid root node"},
        {"<!-- only a comment -->", "Invalid root node"},
    };
    for (const auto& c : cases) {
        std::string bytes = c.bytes;
        TXMLReader r(bytes);
        EXPECT_EQ(ErrorOf([&] { r.LoadFromStream(); }), c.message) << c.bytes;
    }
    // Malformed documents give the parser's own text.
    for (std::string bad : {"<root><a></root>", "<root", "<root><a>x</b></root>", "\xFF\xFE<"}) {
        TXMLReader r(bad);
        try {
            r.LoadFromStream();
            ADD_FAILURE() << "loaded: " << bad;
        } catch (const EStreamError& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
}

TEST(CommonXmlReader, LenientParsing) {
    struct Case {
        std::string bytes, expected;
    } cases[] = {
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
    for (const auto& c : cases) {
        LoadedReader r(c.bytes);
        EXPECT_EQ(r.reader.ReadString("a"), c.expected) << c.bytes;
    }
    // UTF-16 with a byte-order mark.
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string("<root><a>z</a></root>")) {
        utf16 += ch;
        utf16 += '\0';
    }
    LoadedReader r16(utf16);
    EXPECT_EQ(r16.reader.ReadString("a"), "z");
}

TEST(CommonXmlReader, NodeSelectionAndLists) {
    std::string doc = WriteOne([](TXMLWriter& w) {
        w.AddDataNode();
        for (int i = 0; i < 3; ++i) {
            TXMLSavePointGuard g(w);
            w.AddNode("job");
            w.WriteInteger("id", 10 + i);
            w.AddNode("inner");
            w.WriteString("t", "n" + std::to_string(i));
        }
    });
    LoadedReader r(doc);
    r.reader.SelectData();
    ASSERT_EQ(r.reader.ItemCount(), 3);
    for (int i = 0; i < r.reader.ItemCount(); ++i) {
        TXMLSavePointGuard g(r.reader);
        r.reader.SelectNode(i);
        EXPECT_EQ(r.reader.ReadInteger("id"), 10 + i);
        r.reader.SelectNode("inner");
        EXPECT_EQ(r.reader.ReadString("t"), "n" + std::to_string(i));
    }
    EXPECT_EQ(r.reader.CurrentNodeName(), "data");
    EXPECT_EQ(ErrorOf([&] { r.reader.SelectNode(3); }), "Node \"3\" is not found");
    EXPECT_EQ(ErrorOf([&] { r.reader.SelectNode(-1); }), "Node \"-1\" is not found");
    EXPECT_EQ(ErrorOf([&] { r.reader.SelectNode("nothing"); }), "Node \"nothing\" is not found");
    EXPECT_EQ(ErrorOf([&] { r.reader.SelectArgs(); }), "Node \"args\" is not found");
    EXPECT_EQ(r.reader.CurrentNodeName(), "root");
    EXPECT_EQ(ErrorOf([&] { r.reader.Rollback(); }), "Empty XML stack");
}

// Records are looked up by index one after another; lookups out of order,
// under another parent and after a reload must still find the right node.
TEST(CommonXmlReader, IndexLookupsInAnyOrder) {
    auto records = [](const std::string& prefix) {
        return WriteOne([&](TXMLWriter& w) {
            w.AddDataNode();
            for (int i = 0; i < 5; ++i) {
                TXMLSavePointGuard g(w);
                w.AddNode("rec");
                w.WriteString("t", prefix + std::to_string(i));
                for (int k = 0; k < 2; ++k) {
                    TXMLSavePointGuard inner(w);
                    w.AddNode("sub");
                    w.WriteInteger("k", k);
                }
            }
        });
    };
    LoadedReader r(records("a"));
    auto textAt = [&](int i) {
        r.reader.SelectData();
        TXMLSavePointGuard g(r.reader);
        r.reader.SelectNode(i);
        return r.reader.ReadString("t");
    };
    for (int i : {0, 1, 2, 4, 3, 1, 0, 4}) EXPECT_EQ(textAt(i), "a" + std::to_string(i));
    // A child of another parent, then back to the records.
    r.reader.SelectData();
    {
        TXMLSavePointGuard g(r.reader);
        r.reader.SelectNode(2);
        r.reader.SelectNode(2);  // <t>, <sub k=0>, <sub k=1>
        EXPECT_EQ(r.reader.ReadInteger("k"), 1);
    }
    EXPECT_EQ(textAt(3), "a3");
    EXPECT_EQ(ErrorOf([&] { textAt(5); }), "Node \"5\" is not found");
    // A new document in the same reader.
    r.bytes = records("b");
    r.reader.LoadFromStream();
    EXPECT_EQ(textAt(4), "b4");
    EXPECT_EQ(textAt(2), "b2");
}

TEST(CommonXmlWriter, ClearKeepsCommandAndEmptiesStream) {
    std::string stream;
    TCommandWriter w(stream);
    w.SetCommand(XmlGetSettings);
    w.SetStatus(true);
    w.AddArgsNode();
    w.WriteInteger("x", 1);
    w.SaveToStream();
    w.Clear();
    EXPECT_TRUE(stream.empty());
    EXPECT_EQ(w.Command(), XmlGetSettings);
    EXPECT_TRUE(w.Status());
    w.SaveToStream();
    EXPECT_EQ(stream,
              "<root><command>XmlGetSettings</command><status><value>1</value><message/></status></root>");
}

TEST(CommonXmlCommands, NamesRoundTrip) {
    for (int code = 0; code < XmlCommandCount; ++code) {
        std::string stream;
        TCommandWriter w(stream);
        w.SetCommand(static_cast<TXMLCommand>(code));
        w.SetStatusMessage("m" + std::to_string(code));
        w.SaveToStream();
        TCommandReader r(stream);
        r.LoadFromStream();
        EXPECT_EQ(r.Command(), code);
        EXPECT_EQ(r.StatusMessage(), "m" + std::to_string(code));
        EXPECT_EQ(r.CurrentNodeName(), "status");
    }
    EXPECT_STREQ(XmlCommandNames[XmlSetChargingOptions], "XmlSetChargingOptions");
    EXPECT_STREQ(XmlCommandNames[XmlRunSchedule], "XmlRunSchedule");
}

TEST(CommonXmlCommands, EnvelopeReading) {
    struct Case {
        std::string bytes;
        TXMLCommand command;
        bool status;
        std::string error;
    } cases[] = {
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
    for (const auto& c : cases) {
        std::string bytes = c.bytes;
        TCommandReader r(bytes);
        EXPECT_EQ(ErrorOf([&] { r.LoadFromStream(); }), c.error.empty() ? "<no error>" : c.error) << c.bytes;
        if (c.error.empty()) {
            EXPECT_EQ(r.Command(), c.command) << c.bytes;
            EXPECT_EQ(r.Status(), c.status) << c.bytes;
        }
    }
    // Without "args" the document loads, but selecting them names the node.
    std::string noArgs = "<root><command>XmlGetQueue</command><status><value>0</value></status></root>";
    TCommandReader r(noArgs);
    r.LoadFromStream();
    EXPECT_EQ(ErrorOf([&] { r.SelectArgs(); }), "Node \"args\" is not found");
}

TEST(CommonXmlWriter, XmllintAcceptsWrittenDocuments) {
    std::vector<std::string> docs;
    {
        std::string s;
        TCommandWriter w(s);
        w.SetCommand(XmlSetSettings);
        w.AddArgsNode();
        w.WriteString("accesspassword", "p<&>\"'");
        w.WriteString("multi", "line1\nline2\r\nline3");
        w.WriteString("blank", "   ");
        w.WriteFloat("f", 1e-7);
        w.WriteDateTime("d", EncodeDateTime({2024, 1, 31, 13, 45, 9, 700}));
        w.WriteString("utf8", "\xC3\xA9\xE2\x82\xAC");
        w.WriteString("invalid",
                      std::string("\x01\x1F\xFF\xC0\xAF\xED\xA0\x80\xEF\xBF\xBE\0\xF0\x9F\x96\xA8", 16));
        w.SetStatusMessage("message & more \x02\xFE");
        w.SaveToStream();
        docs.push_back(s);
    }
    {
        std::string s;
        TCommandWriter w(s);
        w.SaveToStream();
        docs.push_back(s);
    }
    char path[] = "/tmp/quorvel_xmllintXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    for (const auto& doc : docs) {
        std::ofstream(path, std::ios::binary) << doc;
        std::string cmd = std::string("xmllint --noout ") + path + " 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << doc;
    }
    std::remove(path);
}

TEST(CommonXmlReader, ArbitraryBytesNeverCrash) {
    const std::string seed =
        "<root><args><printer_id>-1</printer_id><t>a&amp;b</t></args><command>XmlGetQueue</command>"
        "<status><value>0</value><message/></status></root>";
    std::mt19937 rng(12345);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = seed;
        int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            size_t pos = rng() % bytes.size();
            switch (rng() % 3) {
                case 0:
                    bytes[pos] = static_cast<char>(rng() % 256);
                    break;
                case 1:
                    bytes.erase(pos, 1 + rng() % 8);
                    break;
                default:
                    bytes.insert(pos, 1, static_cast<char>(rng() % 256));
                    break;
            }
        }
        TCommandReader r(bytes);
        try {
            r.LoadFromStream();
            r.SelectArgs();
            (void)r.ReadInteger("printer_id");
            (void)r.ReadString("t");
            ++loaded;
        } catch (const Exception&) {
        }
    }
    EXPECT_GT(loaded, 0);
}

TEST(CommonXmlWriter, LeftoverSavePointReportedOnDestruction) {
    std::string stream;
    testing::internal::CaptureStderr();
    {
        TXMLWriter w(stream);
        w.SavePoint();
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Non-empty XML stack"), std::string::npos);
    testing::internal::CaptureStderr();
    {
        TXMLWriter w(stream);
        w.SavePoint();
        w.Rollback();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
