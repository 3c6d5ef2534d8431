/*
 * Builds the texts the list cells show: dates relative to today, sizes in the active pane's
 * format, job owners, row icons, and long texts cut at a character boundary. It also turns
 * strftime date patterns into Qt date-edit formats. Size formatting reads the global
 * ViewSizeFormatProvider. When no pane has set it, ListSizeText installs one for the length of a
 * single call.
 */
#include "RowTexts.h"

#include <cmath>
#include <ctime>

namespace {

std::string FormatTime(TDateTime AValue, const std::string& APattern) {
    struct tm Fields = DateTimeFieldsToTm(DecodeDateTime(AValue));
    char Buf[128];
    // strftime returns 0 when its result would not fit in 128 bytes, so such a pattern gives an
    // empty string.
    const size_t N = std::strftime(Buf, sizeof Buf, APattern.c_str(), &Fields);
    return std::string(Buf, N);
}

// The format the lists show sizes in.
TViewSizeFormat SizeFormatInForce(TViewSizeFormat AOwnFormat) {
    return ViewSizeFormatProvider ? ViewSizeFormatProvider() : AOwnFormat;
}

}  // namespace

std::string FormatListDate(TDateTime AValue, TDateTime AToday, const TFormatSettings& ASettings) {
    // Only the whole-day part counts: with AToday 45000.7, an AValue of 44999.3 falls on the day
    // before and reads "Yesterday" with its time.
    const double Day = std::floor(AValue);
    const double Today = std::floor(AToday);
    if (Day == Today) return "Today " + FormatTime(AValue, ASettings.ShortTimePattern);
    if (Day == Today - 1) return "Yesterday " + FormatTime(AValue, ASettings.ShortTimePattern);
    return FormatDisplayDateTime(AValue, ASettings);
}

std::string FormatListDate(TDateTime AValue, TDateTime AToday) {
    return FormatListDate(AValue, AToday, GetFormatSettings());
}

std::string ListSizeText(const TBaseHistoryItem& AItem, TViewSizeFormat AOwnFormat) {
    if (ViewSizeFormatProvider) return AItem.SizeAsString();
    // No active pane: the item formats through a provider that gives this
    // pane's own setting for the length of the call.
    struct TRestore {
        // The destructor clears the provider even if SizeAsString throws, so the provider never
        // outlives this call.
        ~TRestore() { ViewSizeFormatProvider = nullptr; }
    } Restore;
    ViewSizeFormatProvider = [AOwnFormat] { return AOwnFormat; };
    return AItem.SizeAsString();
}

TViewSizeFormat ListSizeFormat(TViewSizeFormat OwnFormat) { return SizeFormatInForce(OwnFormat); }

std::string FileDateText(TDateTime Value) { return FormatDisplayDateTime(Value); }

QString QtDateFormat(const std::string& Pattern) {
    static const std::pair<char, const char*> Fields[] = {
        {'d', "dd"},  {'e', "d"},    {'m', "MM"},  {'Y', "yyyy"}, {'y', "yy"},         {'b', "MMM"},
        {'h', "MMM"}, {'B', "MMMM"}, {'a', "ddd"}, {'A', "dddd"}, {'F', "yyyy-MM-dd"}, {'D', "MM/dd/yy"},
    };
    std::string Format;  // UTF-8
    for (size_t I = 0; I < Pattern.size(); ++I) {
        const char C = Pattern[I];
        // A "%" as the last character has no field letter and is copied as it is.
        if (C == '%' && I + 1 < Pattern.size()) {
            const char Field = Pattern[++I];
            // A field letter missing from the table adds nothing, so "%H" disappears from the
            // result.
            for (const auto& [Letter, QtField] : Fields)
                if (Letter == Field) Format += QtField;
        } else if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '\'') {
            // Letters are quoted so Qt does not read them as fields.
            Format += C == '\'' ? std::string("''") : std::string("'") + C + "'";
        } else {
            Format += C;
        }
    }
    return QString::fromStdString(Format);
}

std::string OwnerText(const std::string& UserName, const std::string& CompName) {
    // Jobs printed on the print server itself come from "localhost".
    const std::string Host = QString::fromStdString(CompName).trimmed().toLower().toStdString();
    if (Host.empty() || Host == "localhost" || Host == "127.0.0.1" || Host == "::1") return UserName;
    // A remote host with no user name shows only the host.
    if (UserName.empty()) return CompName;
    return UserName + "@" + CompName;
}

std::string ListSizeCaption(TViewSizeFormat AOwnFormat) {
    return ViewSizeHeading(SizeFormatInForce(AOwnFormat));
}

QIcon RowIcon(TRowImage AImage) {
    switch (AImage) {
        case TRowImage::Document:
            return QIcon(":/icons/row-document.svg");
        case TRowImage::ColorDocument:
            return QIcon(":/icons/row-document-color.svg");
        case TRowImage::Totals:
            return QIcon(":/icons/row-totals.svg");
        case TRowImage::User:
            return QIcon(":/icons/row-user.svg");
        case TRowImage::Workstation:
            return QIcon(":/icons/row-workstation.svg");
        case TRowImage::Printer:
            return QIcon(":/icons/row-printer.svg");
    }
    // Reached only for a value outside the enum, which gets an empty icon.
    return {};
}

std::string CutForDisplay(const std::string& Text) {
    if (Text.size() <= DisplayTextLimit) return Text;
    size_t End = DisplayTextLimit;
    // Not inside a UTF-8 sequence.
    while (End > 0 && (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80) --End;
    return Text.substr(0, End) + "\u2026";
}
