#include "CommonTypes.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

const char* const ViewSizeHeadings[8] = {"Size (mm)",  "Size (cm)",  "Size (ft)",  "Size (in)",
                                         "Area (mm2)", "Area (cm2)", "Area (ft2)", "Area (in2)"};

TViewSizeFormatFunc ViewSizeFormatProvider;

std::string ViewSizeHeading(TViewSizeFormat format) {
    if (format > sfAreaIn)
        throw EConvertError("Unknown page size format " + std::to_string(static_cast<int>(format)));
    return ViewSizeHeadings[format];
}

TViewSizeFormat CurrentViewSizeFormat() {
    if (!ViewSizeFormatProvider) throw ESeriousError("No page size format has been set");
    return ViewSizeFormatProvider();
}

bool SmtpParamsDiffer(const TSmtpParams& a, const TSmtpParams& b) {
    return a.SmtpServer != b.SmtpServer || a.SmtpFromName != b.SmtpFromName ||
           a.SmtpFromAddr != b.SmtpFromAddr || a.SmtpAuthType != b.SmtpAuthType ||
           a.SmtpConnType != b.SmtpConnType || a.SmtpUserName != b.SmtpUserName ||
           a.SmtpPassword != b.SmtpPassword;
}

void ClearCosts(TCosts& costs) { costs = TCosts{}; }

std::string StripUncPrefix(const std::string& name) {
    if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') return name.substr(2);
    return name;
}

// ---------------------------------------------------------------------------

int32_t TBaseHistoryItem::GetTotalPageCount() const {
    // 32-bit arithmetic that wraps instead of overflowing (as the stored type does).
    return static_cast<int32_t>(static_cast<uint32_t>(FRecord.Copies) *
                                static_cast<uint32_t>(FRecord.PageCount));
}

std::string TBaseHistoryItem::GetTypeAsString() const {
    std::string result;
    if (FRecord.Color) result += "C";
    if (FRecord.Duplex) result += "D";
    return result;
}

std::string TBaseHistoryItem::GetSizeAsString() const {
    const double w = FRecord.PageWidth, h = FRecord.PageHeight;
    const int32_t areaMm = static_cast<int32_t>(static_cast<uint32_t>(FRecord.PageWidth) *
                                                static_cast<uint32_t>(FRecord.PageHeight));
    switch (CurrentViewSizeFormat()) {
        case sfSizeMm:
            return std::to_string(FRecord.PageWidth) + " x " + std::to_string(FRecord.PageHeight);
        case sfSizeCm:
            return FormatNumberN(w / 10.0) + " x " + FormatNumberN(h / 10.0);
        case sfSizeFt:
            return FormatNumberN(w / 304.8) + " x " + FormatNumberN(h / 304.8);
        case sfSizeIn:
            return FormatNumberN(w / 25.4) + " x " + FormatNumberN(h / 25.4);
        case sfAreaMm:
            return std::to_string(areaMm);
        case sfAreaCm:
            return FormatNumberN(areaMm / 100.0);
        case sfAreaFt:
            return FormatNumberN(areaMm / 92903.04);
        case sfAreaIn:
            return FormatNumberN(areaMm / 645.16);
    }
    throw EConvertError("Unknown page size format " +
                        std::to_string(static_cast<int>(CurrentViewSizeFormat())));
}

int32_t TBaseTotalHistoryItem::GetTotalPageCount() const { return FTotalPageCount; }

std::string TBaseTotalHistoryItem::GetTypeAsString() const {
    std::string result;
    if (FColorCount != 0) result += "C (" + std::to_string(FColorCount) + ") ";
    if (FDuplexCount != 0) result += "D (" + std::to_string(FDuplexCount) + ") ";
    // Trim blanks and control characters at both ends.
    size_t first = 0, last = result.size();
    while (first < last && static_cast<unsigned char>(result[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(result[last - 1]) <= ' ') --last;
    return result.substr(first, last - first);
}

namespace {
int32_t Add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
}  // namespace

void TBaseHistoryList::InsertTotals() {
    auto total = std::make_unique<TBaseTotalHistoryItem>();
    total->SetIsTotal(true);
    total->SetUserName("Total");
    for (int i = Count() - 1; i >= 0; --i) {
        if (TBaseSummableList::Items(i).IsTotal()) {
            Delete(i);
            continue;
        }
        const TBaseHistoryItem& item = Items(i);
        total->SetPageCount(Add32(total->PageCount(), item.PageCount()));
        total->SetCopies(Add32(total->Copies(), item.Copies()));
        total->SetTotalPageCount(Add32(total->TotalPageCount(), item.TotalPageCount()));
        total->SetCost(total->Cost() + item.Cost());
        if (item.Color()) total->SetColorCount(Add32(total->ColorCount(), item.TotalPageCount()));
        if (item.Duplex()) total->SetDuplexCount(Add32(total->DuplexCount(), item.TotalPageCount()));
    }
    Add(std::move(total));
}

int TBaseHistoryList::IndexOfID(int32_t id) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i).ID() == id) return i;
    return -1;
}

void TGroupedUsageItemList::InsertTotals() {
    auto total = std::make_unique<TGroupedUsageItem>();
    total->SetIsTotal(true);
    total->SetGroupField("Total");
    for (int i = Count() - 1; i >= 0; --i) {
        if (TBaseSummableList::Items(i).IsTotal()) {
            Delete(i);
            continue;
        }
        const TGroupedUsageItem& item = Items(i);
        total->SetJobs(Add32(total->Jobs(), item.Jobs()));
        total->SetColor(Add32(total->Color(), item.Color()));
        total->SetDuplex(Add32(total->Duplex(), item.Duplex()));
        total->SetPages(Add32(total->Pages(), item.Pages()));
        total->SetCost(total->Cost() + item.Cost());
    }
    Add(std::move(total));
}
