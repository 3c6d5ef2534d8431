/*
 * Turns usage series and quota status replies into chart data. Each model's SetPoints or
 * SetRecords clears its data first. It then fills the short Labels, the FullNames and one value
 * per label in each set, plus per-category extras that its Tooltip appends. Names from the server
 * pass through ChartLabel and ChartFullName. TPaperFiguresModel keeps the grand totals and the
 * service's tree and CO2 factors, and turns them into caption and value text pairs for the figures
 * panel.
 */
#include "DashboardModels.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "ChartNames.h"
#include "CommonFormat.h"
#include "SeriesTotals.h"

namespace {

constexpr uint32_t MonoColor = 0x5A6B7D;
constexpr uint32_t ColourColor = 0xE07B39;
constexpr uint32_t CountColor = 0x3B7DD8;
constexpr uint32_t CostColor = 0x2E9E6A;
constexpr uint32_t QuotaColor = 0xC0392B;

constexpr const char* ShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* LongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
constexpr const char* ShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* LongDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                    "Friday", "Saturday", "Sunday"};

// The decoded month is clamped to 1 through 12 before it indexes the name table.
std::string MonthText(TDateTime Start, const char* const* Names) {
    const TDateTimeFields F = DecodeDateTime(Start);
    return std::string(Names[std::clamp(F.Month, 1, 12) - 1]) + " " + std::to_string(F.Year);
}

// Monthly axis labels are the short month name and the year; other periods show the date.
std::string PeriodLabel(TDateTime Start, int32_t Period) {
    return Period == spMonth ? MonthText(Start, ShortMonths) : FormatDisplayDate(Start);
}

std::string PeriodName(TDateTime Start, int32_t Period) {
    switch (Period) {
        case spMonth:
            return MonthText(Start, LongMonths);
        case spWeek:
            return "Week from " + FormatDisplayDate(Start);
        default:
            // DayOfTheWeek less one indexes the Monday-first table.
            return std::string(ShortDays[DayOfTheWeek(Start) - 1]) + " " + FormatDisplayDate(Start);
    }
}

// Pads to two digits: 7 gives "07" and 14 gives "14".
std::string TwoDigits(int Value) { return (Value < 10 ? "0" : "") + std::to_string(Value); }

// Rounds first, then formats with no decimals.
std::string CountText(double Value) { return FormatNumberN(std::round(Value), 0); }

}  // namespace

TPagesOverTimeModel::TPagesOverTimeModel() : TChartModel("Pages per period", "Pages") {
    FData.Stacked = true;
    // Sparse makes the chart build area series, used once there are more than AreaPeriods periods.
    FData.Sparse = true;
    FData.Sets = {{"Mono", MonoColor, {}}, {"Colour", ColourColor, {}}};
}

void TPagesOverTimeModel::SetPoints(const std::vector<TUsagePointRecord>& Points, int32_t Period,
                                    bool TrimLeading) {
    Clear();
    FPeriod = Period;
    FData.Title =
        Period == spMonth ? "Pages per month" : (Period == spWeek ? "Pages per week" : "Pages per day");
    // One point per period unsplit; a split series is added up per period.
    std::vector<TUsagePointRecord> Periods;
    // Consecutive points with the same Start are merged, so split points must arrive grouped by
    // period. Two printers' points for one period become one.
    for (const TUsagePointRecord& Point : Points) {
        if (Periods.empty() || Periods.back().Start != Point.Start) {
            Periods.push_back(TUsagePointRecord{});
            Periods.back().Start = Point.Start;
        }
        AddPoint(Periods.back(), Point);
    }
    size_t First = 0;
    // TrimLeading drops only the zero-page periods before the first page printed; later gaps stay.
    // All-zero data leaves no periods.
    if (TrimLeading)
        while (First < Periods.size() && Periods[First].Pages == 0) ++First;
    for (size_t I = First; I < Periods.size(); ++I) {
        FData.Labels.push_back(PeriodLabel(Periods[I].Start, Period));
        FData.FullNames.push_back(PeriodName(Periods[I].Start, Period));
        FData.Sets[0].Values.push_back(Periods[I].MonoPages);
        FData.Sets[1].Values.push_back(Periods[I].ColorPages);
    }
}

TPrinterCostModel::TPrinterCostModel() : TChartModel("Cost per printer", "Cost", TChartValue::Money) {
    FData.Horizontal = true;
    FData.Sets = {{"Cost", CostColor, {}}};
}

void TPrinterCostModel::SetPoints(const std::vector<TUsagePointRecord>& Points) {
    Clear();
    FPages.clear();
    std::vector<TUsagePointRecord> Totals = SeriesTotals(Points);
    // The most expensive first; "Others" stays last.
    std::stable_sort(Totals.begin(), Totals.end(),
                     [](const TUsagePointRecord& A, const TUsagePointRecord& B) {
                         const bool AOthers = A.Series == OthersSeries, BOthers = B.Series == OthersSeries;
                         // "Others" sorts after every other name. The stable sort keeps the
                         // reply's order for equal costs.
                         if (AOthers != BOthers) return BOthers;
                         return B.Cost < A.Cost;
                     });
    for (const TUsagePointRecord& Total : Totals) {
        FData.Labels.push_back(ChartLabel(Total.Series));
        FData.FullNames.push_back(ChartFullName(Total.Series));
        FData.Sets[0].Values.push_back(Total.Cost.ToDouble());
        // FPages runs parallel to Labels and is indexed by category in Tooltip.
        FPages.push_back(Total.Pages);
    }
}

std::string TPrinterCostModel::Tooltip(size_t Set, size_t Category) const {
    const std::string Text = TChartModel::Tooltip(Set, Category);
    // An empty base text is returned as it is, with no pages line.
    return Text.empty() ? Text : Text + "\nPages: " + CountText(FPages[Category]);
}

TTopNamesModel::TTopNamesModel(std::string Title) : TChartModel(std::move(Title), "Pages") {
    FData.Horizontal = true;
    FData.Sets = {{"Pages", CountColor, {}}};
}

void TTopNamesModel::SetPoints(const std::vector<TUsagePointRecord>& Points) {
    Clear();
    FJobs.clear();
    // Names keep the order SeriesTotals gives them; this model does not sort.
    for (const TUsagePointRecord& Total : SeriesTotals(Points)) {
        FData.Labels.push_back(ChartLabel(Total.Series));
        FData.FullNames.push_back(ChartFullName(Total.Series));
        FData.Sets[0].Values.push_back(Total.Pages);
        FJobs.push_back(Total.Jobs);
    }
}

std::string TTopNamesModel::Tooltip(size_t Set, size_t Category) const {
    const std::string Text = TChartModel::Tooltip(Set, Category);
    return Text.empty() ? Text : Text + "\nJobs: " + CountText(FJobs[Category]);
}

TClockBucketsModel::TClockBucketsModel(int32_t Period)
    : TChartModel(Period == spHourOfDay ? "Jobs by hour of the day" : "Jobs by day of the week", "Jobs"),
      FPeriod(Period) {
    // 24 hours label every third.
    FData.Sparse = Period == spHourOfDay;
    FData.Sets = {{"Jobs", CountColor, {}}};
}

void TClockBucketsModel::SetPoints(const std::vector<TUsagePointRecord>& Points) {
    Clear();
    // Every bucket is labelled even when it holds nothing. Points with a Bucket outside 0 to
    // Buckets-1 are ignored.
    const int Buckets = FPeriod == spHourOfDay ? 24 : 7;
    std::vector<double>& Jobs = FData.Sets[0].Values;
    Jobs.assign(size_t(Buckets), 0);
    for (const TUsagePointRecord& Point : Points)
        if (Point.Bucket >= 0 && Point.Bucket < Buckets) Jobs[size_t(Point.Bucket)] += Point.Jobs;
    for (int B = 0; B < Buckets; ++B) {
        if (FPeriod == spHourOfDay) {
            FData.Labels.push_back(TwoDigits(B));
            FData.FullNames.push_back(TwoDigits(B) + ":00 to " + TwoDigits(B) + ":59");
        } else {
            // Bucket 0 is taken as Monday, following the table.
            FData.Labels.push_back(ShortDays[B]);
            FData.FullNames.push_back(LongDays[B]);
        }
    }
}

TQuotaConsumptionModel::TQuotaConsumptionModel(TPrinterName PrinterName)
    : TChartModel("Quota used now", "Used", TChartValue::Percent), FPrinterName(std::move(PrinterName)) {
    FData.Horizontal = true;
    FData.EmptyNote = "nothing used yet";
    FData.Sets = {{"Used", QuotaColor, {}}};
}

void TQuotaConsumptionModel::SetThisServerOnly(bool ThisServerOnly) {
    FData.Title = ThisServerOnly ? "Quota used now (this server)" : "Quota used now";
}

void TQuotaConsumptionModel::SetRecords(const std::vector<TQuotaStatusRecord>& Rows) {
    Clear();
    FDetails.clear();
    struct TRow {
        double Used;
        const TQuotaStatusRecord* Record;
    };
    std::vector<TRow> Limited;
    for (const TQuotaStatusRecord& Row : Rows) {
        double Used = -1;
        // Used is the larger of the page and money shares: 150 of 200 pages is 75% and 9 of 10
        // money is 90%, so 90. Rows with no positive limit stay at -1 and are left out.
        if (Row.HasPageLimit && Row.PageLimit > 0) Used = 100.0 * Row.PagesUsed / Row.PageLimit;
        if (Row.HasMoneyLimit && Row.MoneyLimit.Raw() > 0)
            Used = std::max(Used, 100.0 * Row.MoneyUsed.ToDouble() / Row.MoneyLimit.ToDouble());
        if (Used >= 0) Limited.push_back({Used, &Row});
    }
    // Highest share first, with ties in reply order, then cut to QuotaChartRows.
    std::stable_sort(Limited.begin(), Limited.end(),
                     [](const TRow& A, const TRow& B) { return A.Used > B.Used; });
    if (Limited.size() > QuotaChartRows) Limited.resize(QuotaChartRows);
    for (const TRow& Row : Limited) {
        const TQuotaStatusRecord& R = *Row.Record;
        const std::string User = ChartFullName(R.User);
        // The label joins user and period before eliding; the full name is the user alone.
        FData.Labels.push_back(ChartLabel(R.User + ", " + R.Period));
        FData.FullNames.push_back(User);
        FData.Sets[0].Values.push_back(Row.Used);
        std::string Details = "Quota: " + R.Scope + (R.Target.empty() ? "" : " " + ChartFullName(R.Target)) +
                              ", " + R.Period + ", " +
                              (R.PrinterID == AllPrinters ? std::string("all printers")
                                                          : ChartFullName(FPrinterName(R.PrinterID)));
        if (R.HasPageLimit) Details += "\nPages: " + CountText(R.PagesUsed) + " of " + CountText(R.PageLimit);
        if (R.HasMoneyLimit)
            Details += "\nMoney: " + FormatDisplayCurrency(R.MoneyUsed) + " of " +
                       FormatDisplayCurrency(R.MoneyLimit);
        // FDetails runs parallel to Labels and is indexed by category in Tooltip.
        FDetails.push_back(std::move(Details));
    }
}

std::string TQuotaConsumptionModel::Tooltip(size_t Set, size_t Category) const {
    const std::string Text = TChartModel::Tooltip(Set, Category);
    return Text.empty() ? Text : Text + "\n" + FDetails[Category];
}

void TPaperFiguresModel::SetPoints(const std::vector<TUsagePointRecord>& Points, uint32_t SheetsPerTree,
                                   uint32_t Co2PerSheetTenths) {
    FTotals = GrandTotal(Points);
    FSheetsPerTree = SheetsPerTree;
    FCo2PerSheet = Co2PerSheetTenths;
}

void TPaperFiguresModel::Clear() { FTotals = {}; }

double TPaperFiguresModel::Trees(uint64_t Sheets) const {
    // A zero sheets-per-tree factor gives 0 trees instead of dividing by zero.
    return FSheetsPerTree == 0 ? 0 : double(Sheets) / FSheetsPerTree;
}

// The factor is in tenths of a gram: 45 means 4.5 g per sheet, so 1000 sheets give 4500 g.
double TPaperFiguresModel::Co2Grams(uint64_t Sheets) const { return double(Sheets) * FCo2PerSheet / 10.0; }

// Under 10 g shows one decimal, and under 1000 g none. 4500 g gives "4.5 kg" and 2,500,000 g gives
// "2.5 t".
std::string WeightText(double Grams) {
    if (Grams < 1000) return FormatNumberN(Grams, Grams < 10 ? 1 : 0) + " g";
    if (Grams < 1000000) return FormatNumberN(Grams / 1000, 1) + " kg";
    return FormatNumberN(Grams / 1000000, 1) + " t";
}

std::vector<std::pair<std::string, std::string>> TPaperFiguresModel::Figures() const {
    const TUsagePointRecord& T = FTotals;
    const auto TreesText = [this](uint64_t Sheets) {
        // A zero factor shows "not known" instead of 0 trees.
        return FSheetsPerTree == 0 ? std::string("not known") : FormatNumberN(Trees(Sheets), 2);
    };
    return {
        {"Pages printed", CountText(T.Pages) + " (" + CountText(T.ColorPages) + " in colour)"},
        {"Sheets of paper", CountText(T.Sheets)},
        {"Trees", TreesText(T.Sheets)},
        {"CO2", WeightText(Co2Grams(T.Sheets))},
        {"Duplex jobs", CountText(T.DuplexJobs) + " of " + CountText(T.Jobs)},
        {"Saved by duplex", CountText(T.SavedSheets) + " sheets, " + TreesText(T.SavedSheets) + " trees, " +
                                WeightText(Co2Grams(T.SavedSheets)) + " CO2"},
    };
}
