/*
 * Builds list texts from the shared format settings and the global size-format provider;
 * ListSizeText installs that provider for a single call when no pane has set it.
 */
#include "GUIRowTexts.h"

#include <cmath>
#include <ctime>

namespace {

std::string FormatTime(TDateTime AValue, const std::string& APattern) {
    struct tm fields = DateTimeFieldsToTm(DecodeDateTime(AValue));
    char buf[128];
    // strftime returns 0 when the text does not fit the 128-byte buffer, so the result is then
    // empty.
    const size_t n = std::strftime(buf, sizeof buf, APattern.c_str(), &fields);
    return std::string(buf, n);
}

// The format the lists show sizes in.
TViewSizeFormat SizeFormatInForce(TViewSizeFormat AOwnFormat) {
    return ViewSizeFormatProvider ? ViewSizeFormatProvider() : AOwnFormat;
}

}  // namespace

// The integer part of a TDateTime is its day, so with a today of 45000.7 a value of 44999.2 shows
// as Yesterday, and anything older shows the full date and time.
std::string FormatListDate(TDateTime AValue, TDateTime AToday, const TFormatSettings& ASettings) {
    const double day = std::floor(AValue);
    const double today = std::floor(AToday);
    if (day == today) return "Today " + FormatTime(AValue, ASettings.ShortTimePattern);
    if (day == today - 1) return "Yesterday " + FormatTime(AValue, ASettings.ShortTimePattern);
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
        // The destructor clears the provider on every way out of the call, including an exception
        // from SizeAsString.
        ~TRestore() { ViewSizeFormatProvider = nullptr; }
    } restore;
    ViewSizeFormatProvider = [AOwnFormat] { return AOwnFormat; };
    return AItem.SizeAsString();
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
    // A value outside the enumerators gives a null icon.
    return {};
}
