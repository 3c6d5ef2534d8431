/*
 * Shared helpers and the summable rows used by the service and the console. Page-size texts read
 * the process-wide ViewSizeFormatProvider on every call, so it must be set before any size text is
 * asked for. All integer sums and products go through unsigned 32-bit arithmetic, so huge counts
 * wrap instead of overflowing a signed value. The InsertTotals methods drop any earlier totals row
 * and append one fresh row summing the rest, so they can be called again after rows change.
 */
#include "CommonTypes.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

// The order must match TViewSizeFormat's ordinals, because ViewSizeHeading indexes this array with
// the format value directly.
const char* const ViewSizeHeadings[8] = {"Size (mm)",  "Size (cm)",  "Size (ft)",  "Size (in)",
                                         "Area (mm2)", "Area (cm2)", "Area (ft2)", "Area (in2)"};

TViewSizeFormatFunc ViewSizeFormatProvider;

std::string ViewSizeHeading(TViewSizeFormat Format) {
    // The enumeration's underlying type is unsigned, so only the upper bound needs a check;
    // sfAreaIn is its last value.
    if (Format > sfAreaIn)
        throw EConvertError("Unknown page size format " + std::to_string(static_cast<int>(Format)));
    return ViewSizeHeadings[Format];
}

TViewSizeFormat CurrentViewSizeFormat() {
    // Without this check, calling an empty std::function would throw std::bad_function_call
    // instead of ESeriousError.
    if (!ViewSizeFormatProvider) throw ESeriousError("No page size format has been set");
    return ViewSizeFormatProvider();
}

bool SmtpParamsDiffer(const TSmtpParams& A, const TSmtpParams& B) {
    // Every field is compared exactly, the password included, so any change at all counts as a
    // difference.
    return A.SmtpServer != B.SmtpServer || A.SmtpFromName != B.SmtpFromName ||
           A.SmtpFromAddr != B.SmtpFromAddr || A.SmtpAuthType != B.SmtpAuthType ||
           A.SmtpConnType != B.SmtpConnType || A.SmtpUserName != B.SmtpUserName ||
           A.SmtpPassword != B.SmtpPassword;
}

void ClearCosts(TCosts& Costs) { Costs = TCosts{}; }

std::string StripUncPrefix(const std::string& Name) {
    // Only the first two characters are tested: "\\srv\queue" becomes "srv\queue", while a single
    // leading backslash is kept.
    if (Name.size() >= 2 && Name[0] == '\\' && Name[1] == '\\') return Name.substr(2);
    return Name;
}

// ---------------------------------------------------------------------------

int32_t TBaseHistoryItem::GetTotalPageCount() const {
    // 32-bit arithmetic that wraps instead of overflowing (as the stored type does).
    return static_cast<int32_t>(static_cast<uint32_t>(FRecord.Copies) *
                                static_cast<uint32_t>(FRecord.PageCount));
}

// Colour always comes before duplex, so a colour duplex job gives "CD" and a plain job gives the
// empty string.
std::string TBaseHistoryItem::GetTypeAsString() const {
    std::string Result;
    if (FRecord.Color) Result += "C";
    if (FRecord.Duplex) Result += "D";
    return Result;
}

std::string TBaseHistoryItem::GetSizeAsString() const {
    const double W = FRecord.PageWidth, H = FRecord.PageHeight;
    // The area in square millimetres uses the same wrapping multiplication as the page count: 210
    // x 297 gives 62370.
    const int32_t AreaMm = static_cast<int32_t>(static_cast<uint32_t>(FRecord.PageWidth) *
                                                static_cast<uint32_t>(FRecord.PageHeight));
    switch (CurrentViewSizeFormat()) {
        case sfSizeMm:
            return std::to_string(FRecord.PageWidth) + " x " + std::to_string(FRecord.PageHeight);
        case sfSizeCm:
            // The divisors are millimetres per unit: 10 per cm, 304.8 per foot and 25.4 per inch.
            // For example, 210 mm passes 8.2677… to FormatNumberN for inches.
            return FormatNumberN(W / 10.0) + " x " + FormatNumberN(H / 10.0);
        case sfSizeFt:
            return FormatNumberN(W / 304.8) + " x " + FormatNumberN(H / 304.8);
        case sfSizeIn:
            return FormatNumberN(W / 25.4) + " x " + FormatNumberN(H / 25.4);
        case sfAreaMm:
            return std::to_string(AreaMm);
        case sfAreaCm:
            // The divisors are the squares of the length factors: 100 mm2 per cm2, 92903.04 (304.8
            // squared) per ft2 and 645.16 (25.4 squared) per in2. For example, 62370 mm2 is about
            // 96.67 in2.
            return FormatNumberN(AreaMm / 100.0);
        case sfAreaFt:
            return FormatNumberN(AreaMm / 92903.04);
        case sfAreaIn:
            return FormatNumberN(AreaMm / 645.16);
    }
    // This is reached only when the provider returns a value outside the enumeration; the provider
    // is asked once more to build the message.
    throw EConvertError("Unknown page size format " +
                        std::to_string(static_cast<int>(CurrentViewSizeFormat())));
}

int32_t TBaseTotalHistoryItem::GetTotalPageCount() const { return FTotalPageCount; }

std::string TBaseTotalHistoryItem::GetTypeAsString() const {
    std::string Result;
    // Each non-zero count adds its letter, the count and a trailing blank. Colour 12 and duplex 4
    // give "C (12) D (4) " before the trim below.
    if (FColorCount != 0) Result += "C (" + std::to_string(FColorCount) + ") ";
    if (FDuplexCount != 0) Result += "D (" + std::to_string(FDuplexCount) + ") ";
    // Trim blanks and control characters at both ends.
    size_t First = 0, Last = Result.size();
    while (First < Last && static_cast<unsigned char>(Result[First]) <= ' ') ++First;
    while (Last > First && static_cast<unsigned char>(Result[Last - 1]) <= ' ') --Last;
    // The trailing blank is removed here, giving "C (12) D (4)". When both counts are zero, the
    // result is empty.
    return Result.substr(First, Last - First);
}

namespace {
// Adding as unsigned wraps modulo 2^32, so INT32_MAX + 1 gives INT32_MIN and never signed
// overflow.
int32_t Add32(int32_t A, int32_t B) {
    return static_cast<int32_t>(static_cast<uint32_t>(A) + static_cast<uint32_t>(B));
}
}  // namespace

void TBaseHistoryList::InsertTotals() {
    // The totals row has its own fields for the total page count and the colour and duplex counts.
    // A plain history item derives these from its record instead.
    auto Total = std::make_unique<TBaseTotalHistoryItem>();
    Total->SetIsTotal(true);
    Total->SetUserName("Total");
    // Walking from the end lets Delete remove a row without shifting the rows still to be visited.
    for (int I = Count() - 1; I >= 0; --I) {
        // A row already flagged as a total is removed and not summed, so repeated calls never
        // count a total twice.
        if (TBaseSummableList::Items(I).IsTotal()) {
            Delete(I);
            continue;
        }
        const TBaseHistoryItem& Item = Items(I);
        Total->SetPageCount(Add32(Total->PageCount(), Item.PageCount()));
        Total->SetCopies(Add32(Total->Copies(), Item.Copies()));
        Total->SetTotalPageCount(Add32(Total->TotalPageCount(), Item.TotalPageCount()));
        Total->SetCost(Total->Cost() + Item.Cost());
        // These counts are in pages, not jobs: each colour or duplex item adds its
        // copies-times-pages total.
        if (Item.Color()) Total->SetColorCount(Add32(Total->ColorCount(), Item.TotalPageCount()));
        if (Item.Duplex()) Total->SetDuplexCount(Add32(Total->DuplexCount(), Item.TotalPageCount()));
    }
    // The fresh totals row always ends up as the last row.
    Add(std::move(Total));
}

// This is a linear scan, so when IDs repeat the first match wins.
int TBaseHistoryList::IndexOfID(int32_t Id) const {
    for (int I = 0; I < Count(); ++I)
        if (Items(I).ID() == Id) return I;
    return -1;
}

// This follows the same scheme as the history totals. Here Color and Duplex are already counts, so
// each row's values are added as they are.
void TGroupedUsageItemList::InsertTotals() {
    auto Total = std::make_unique<TGroupedUsageItem>();
    Total->SetIsTotal(true);
    Total->SetGroupField("Total");
    for (int I = Count() - 1; I >= 0; --I) {
        if (TBaseSummableList::Items(I).IsTotal()) {
            Delete(I);
            continue;
        }
        const TGroupedUsageItem& Item = Items(I);
        Total->SetJobs(Add32(Total->Jobs(), Item.Jobs()));
        Total->SetColor(Add32(Total->Color(), Item.Color()));
        Total->SetDuplex(Add32(Total->Duplex(), Item.Duplex()));
        Total->SetPages(Add32(Total->Pages(), Item.Pages()));
        Total->SetCost(Total->Cost() + Item.Cost());
    }
    Add(std::move(Total));
}
