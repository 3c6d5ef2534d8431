/*
 * Makes names from the print server fit for chart text. ChartFullName decodes the name through
 * Qt's UTF-8 reading and swaps each control code point for U+FFFD. ChartLabel cuts that result to
 * ChartLabelLimit code points and ends it with an ellipsis.
 */
#include "ChartNames.h"

#include <QString>

#include "RowTexts.h"

namespace {

bool IsControl(char32_t C) { return C < 0x20 || (C >= 0x7F && C < 0xA0) || C == 0x2028 || C == 0x2029; }

}  // namespace

std::string ChartFullName(const std::string& Name) {
    if (Name.empty()) return "(no name)";
    // fromStdString turns broken UTF-8 into U+FFFD.
    const QString Text = QString::fromStdString(CutForDisplay(Name));
    QString Clean;
    Clean.reserve(Text.size());
    for (char32_t C : Text.toUcs4()) {
        if (IsControl(C)) C = 0xFFFD;
        Clean += QString::fromUcs4(&C, 1);
    }
    return Clean.toStdString();
}

std::string ChartLabel(const std::string& Name) {
    const std::u32string Full = QString::fromStdString(ChartFullName(Name)).toStdU32String();
    if (Full.size() <= size_t(ChartLabelLimit)) return QString::fromStdU32String(Full).toStdString();
    // Counts code points, not UTF-16 units. It keeps ChartLabelLimit less one and adds the
    // ellipsis, so a 30-character name becomes 23 characters plus "…", 24 in all.
    return QString::fromStdU32String(Full.substr(0, size_t(ChartLabelLimit) - 1) + U"\u2026").toStdString();
}
