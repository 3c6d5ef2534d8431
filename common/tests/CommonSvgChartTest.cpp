// The report chart's SVG: a well-formed document whatever the names hold,
// bounded in bars and label length.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "CommonSvgChart.h"

namespace {

// SvgText escapes markup and turns control characters, and each bad byte of ill-formed UTF-8, into
// "?"; a Max of 0 leaves the text whole here.
TEST(CommonSvgChart, NamesAreCleanedForXml) {
    const std::string Forty(40, 'x');
    struct TCase {
        const char* Name;
        std::string Text;
        size_t Max;
        std::string Expected;
    } Cases[] = {
        {"markup characters", "a&b<c>\"d'", 0, "a&amp;b&lt;c&gt;&quot;d&#39;"},
        {"control characters and a NUL", std::string("tab\there\x01\x7f", 11), 0, "tab?here???"},
        {"broken UTF-8", "caf\xE9 \xC3\xA9 \xED\xA0\x80 \xF4\x90\x80\x80 \xC0\xAF", 0, "caf? é ??? ???? ??"},
        {"fits exactly", Forty, 40, Forty},
        {"cut with an ellipsis", Forty + "y", 40, std::string(39, 'x') + "\u2026"},
        {"cut counts characters, not bytes", "ééééé", 3, "éé\u2026"},
        {"an escaped character counts once", "&&&", 3, "&amp;&amp;&amp;"},
        {"empty", "", 5, ""},
    };
    // A cut keeps Max minus one characters plus the ellipsis: 41 characters at Max 40 give 39 and
    // "…". Characters are counted, not bytes or escapes.
    for (const TCase& C : Cases) EXPECT_EQ(SvgText(C.Text, C.Max), C.Expected) << C.Name;
}

TEST(CommonSvgChart, ChartIsWellFormedAndBounded) {
    TBarChart Chart{"Pages <by> user", "Pages", "Colour", {}};
    // Bar 0's name adds a control byte, "&" and a non-UTF-8 byte; odd bars get a second value of
    // 10, one extra rect each.
    for (int I = 0; I < 35; ++I)
        Chart.Bars.push_back({"user " + std::to_string(I) + (I == 0 ? std::string("\x01&\xFF") : ""),
                              100.0 - I, I % 2 ? 10.0 : 0.0});
    const std::string Svg = BarChartSvg(Chart);
    pugi::xml_document Doc;
    ASSERT_TRUE(Doc.load_string(Svg.c_str())) << Svg;
    const pugi::xml_node Root = Doc.child("svg");
    ASSERT_TRUE(Root);
    EXPECT_STREQ(Root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
    std::vector<std::string> Texts;
    int Rects = 0;
    for (pugi::xml_node Node : Root.children()) {
        // text().get() gives parsed text, so escapes come back as characters, as the title's
        // "<by>" shows.
        if (std::string(Node.name()) == "text") Texts.push_back(Node.text().get());
        if (std::string(Node.name()) == "rect") ++Rects;
    }
    // Title, two legends, then a name and a value for each of the 30 bars.
    ASSERT_EQ(Texts.size(), 3u + 2 * MaxChartBars);
    EXPECT_EQ(Texts[0], "Pages <by> user (the first 30 of 35)");
    EXPECT_EQ(Texts[3], "user 0?&?");
    EXPECT_EQ(Texts[4], "100");
    // Background, two legend boxes, 30 bars and the 15 odd ones' parts.
    EXPECT_EQ(Rects, 3 + 30 + 15);
}

// The raw SVG must parse and hold no "nan" or "inf", for no bars and for one all-zero bar.
TEST(CommonSvgChart, NoBarsAndZeroValuesDrawNothingOdd) {
    for (const std::vector<TChartBar>& Bars :
         {std::vector<TChartBar>{}, std::vector<TChartBar>{{"a", 0, 0}}}) {
        const std::string Svg = BarChartSvg({"Empty", "Pages", "", Bars});
        pugi::xml_document Doc;
        ASSERT_TRUE(Doc.load_string(Svg.c_str())) << Svg;
        EXPECT_EQ(Svg.find("nan"), std::string::npos) << Svg;
        EXPECT_EQ(Svg.find("inf"), std::string::npos) << Svg;
    }
}

}  // namespace
