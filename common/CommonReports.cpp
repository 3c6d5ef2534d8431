/*
 * Runs a report definition and writes it out. Execute works out the date range from the period and
 * makes a CSV or HTML writer. It then picks the sections by report type, grouping and site flag,
 * and asks the subclass for data. Detailed and grouped data comes back through
 * WriteDetailedSection and WriteGroupedSection, once for each printer section. Every section calls
 * the writer in the same order: NewGroup, AddHeadings, rows each between NewRow and EndRow,
 * usually a totals row between NewTotal and EndTotal, then EndGroup, with an optional chart after
 * the group. The rest gives display texts for the enums and copies or exports the definition
 * fields.
 */
#include "CommonReports.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "CommonException.h"
#include "CommonFormat.h"
#include "CommonSvgChart.h"

std::string ReportPeriodToString(TReportPeriod Period) {
    switch (Period) {
        case rpAllTime:
            return "All time";
        case rpToday:
            return "Today";
        case rpYesterday:
            return "Yesterday";
        case rpLast7Days:
            return "Last 7 days";
        case rpThisMonth:
            return "This month";
        case rpLastMonth:
            return "Last month";
        case rpThisYear:
            return "This year";
        case rpCustom:
            return "Custom";
    }
    return "";
}

std::string ReportTypeToString(TReportType Type) {
    switch (Type) {
        case rtDetailed:
            return "Detailed";
        case rtGroupUsers:
            return "Grouped by users";
        case rtGroupComputers:
            return "Grouped by computers";
        case rtGroupPrinters:
            return "Grouped by printers";
        case rtQuotaStatus:
            return "Quota status";
        case rtPaper:
            return "Paper and environment";
    }
    return "";
}

// rlNoLimit breaks out of the switch and ends at the final return, like any ordinal outside the
// enum, so both give -1.
int RowsLimitToCount(TRowsLimit Limit) {
    switch (Limit) {
        case rlTen:
            return 10;
        case rlTwentyFive:
            return 25;
        case rlFifty:
            return 50;
        case rlOneHundred:
            return 100;
        case rlFiveHundred:
            return 500;
        case rlNoLimit:
            break;
    }
    return -1;
}

std::string RowsLimitToString(TRowsLimit Limit) {
    int Count = RowsLimitToCount(Limit);
    // Any negative count means no limit: rlNoLimit gives "All records", rlTwentyFive gives "Top
    // 25".
    return Count < 0 ? "All records" : "Top " + std::to_string(Count);
}

std::unique_ptr<IReportWriter> CreateReportWriter(TReportFormat Format, std::ostream& Output) {
    switch (Format) {
        case rfCSV:
            return std::make_unique<TCSVReportWriter>(Output);
        case rfHTML:
            return std::make_unique<THTMLReportWriter>(Output);
    }
    // The message carries the raw ordinal, so a format value of 7 reads "Unknown report format 7".
    throw EWarningError("Unknown report format " + std::to_string(static_cast<int>(Format)));
}

// A field-by-field copy; a field added to the definition must also be added here and in Record, or
// copies and exported definitions lose it.
void TCommonReportItem::AssignDefinition(const TCommonReportItem& Source) {
    FItemID = Source.FItemID;
    FItemName = Source.FItemName;
    FPrinterID = Source.FPrinterID;
    FReportPeriod = Source.FReportPeriod;
    FReportType = Source.FReportType;
    FCustomDateTo = Source.FCustomDateTo;
    FCustomDateFrom = Source.FCustomDateFrom;
    FNotGrouped = Source.FNotGrouped;
    FSortType = Source.FSortType;
    FRowsLimit = Source.FRowsLimit;
    FChart = Source.FChart;
    FSite = Source.FSite;
}

// Quota status and paper reuse the user and printer captions; rtDetailed has no group column and
// gets an empty caption.
std::string TCommonReportItem::GetGroupFieldCaption() const {
    switch (FReportType) {
        case rtGroupUsers:
            return "User Name";
        case rtGroupComputers:
            return "Computer Name";
        case rtGroupPrinters:
            return "Printer Name";
        case rtQuotaStatus:
            return "User Name";
        case rtPaper:
            return "Printer Name";
        case rtDetailed:
            break;
    }
    return "";
}

void TCommonReportItem::UpdateDates() { UpdateDates(Today()); }

// Outside rpCustom, both dates are recomputed from the given moment. DateOf drops the time, so
// every range starts at midnight. For most periods the end is the start of today or yesterday;
// rpLastMonth instead ends at the last millisecond of the month.
void TCommonReportItem::UpdateDates(TDateTime Now) {
    const TDateTime Today = DateOf(Now);
    const TDateTimeFields T = DecodeDateTime(Today);
    switch (FReportPeriod) {
        case rpAllTime:
            // rpAllTime sets the lower bound to the TDateTime value 0.
            FCustomDateFrom = 0;
            FCustomDateTo = Today;
            break;
        case rpToday:
            FCustomDateFrom = Today;
            FCustomDateTo = Today;
            break;
        case rpYesterday:
            FCustomDateFrom = Today - 1;
            FCustomDateTo = Today - 1;
            break;
        case rpLast7Days:
            // Spans eight calendar days, both ends included: run on a Wednesday, it starts at the
            // previous Wednesday.
            FCustomDateFrom = Today - 7;
            FCustomDateTo = Today;
            break;
        case rpThisMonth:
            FCustomDateFrom = EncodeDate(T.Year, T.Month, 1);
            FCustomDateTo = Today;
            break;
        case rpLastMonth: {
            // January rolls back to December of the year before; any other month keeps the year
            // and steps back one.
            const int Year = T.Month == 1 ? T.Year - 1 : T.Year;
            const int Month = T.Month == 1 ? 12 : T.Month - 1;
            FCustomDateFrom = EncodeDate(Year, Month, 1);
            // DaysInMonth picks 28, 29, 30 or 31: run in March of a leap year, the range is 1
            // February to 29 February 23:59:59.999.
            FCustomDateTo = EncodeDateTime({Year, Month, DaysInMonth(Year, Month), 23, 59, 59, 999});
            break;
        }
        case rpThisYear:
            FCustomDateFrom = EncodeDate(T.Year, 1, 1);
            FCustomDateTo = Today;
            break;
        case rpCustom:
            // A custom period keeps whatever SetCustomDateFrom and SetCustomDateTo stored.
            break;
    }
}

void TCommonReportItem::Execute(TReportFormat Format, std::ostream& Output) {
    Execute(Format, Output, Now());
}

void TCommonReportItem::Execute(TReportFormat Format, std::ostream& Output, TDateTime Today) {
    // The dates are refreshed on each run, so a stored relative period follows the day of the run;
    // the time part of the argument is discarded here.
    UpdateDates(Today);
    // A site-wide report has one section for the whole site: the local
    // printer list does not name the other servers' printers.
    TBasePrinter AllPrintersEntry(TPrinterInfo{AllPrinters, FSite ? "Whole site" : "All printers", {}});
    // Released on every path; the HTML writer closes what is still open.
    std::unique_ptr<IReportWriter> Writer = CreateReportWriter(Format, Output);
    Writer->WriteHeader();
    // Quota status ignores period, printer and grouping; the printer list is read only so
    // QuotaPrinterText can name single-printer quotas.
    if (FReportType == rtQuotaStatus) {
        const std::vector<TQuotaStatusRecord> Rows = QueryQuotaStatus();
        TBasePrinterList Printers;
        GetPrinterList(Printers);
        WriteQuotaStatusSection(Rows, Printers, *Writer);
    } else if (FReportType == rtPaper) {
        // WritePaperSection is static, so the chart flag is passed in rather than read from the
        // item.
        WritePaperSection(QueryPaperUsage(), *Writer, FChart);
    } else if (FReportType == rtGroupPrinters) {
        // Grouping by printers always makes one section over the all-printers entry, whatever
        // FNotGrouped says, since each row is already a printer.
        QueryGrouped(AllPrintersEntry, *Writer);
    } else if (FNotGrouped || FSite) {
        if (FReportType == rtDetailed)
            QueryDetailed(AllPrintersEntry, *Writer);
        else if (FReportType == rtGroupUsers || FReportType == rtGroupComputers)
            QueryGrouped(AllPrintersEntry, *Writer);
    } else {
        TBasePrinterList Printers;
        GetPrinterList(Printers);
        // One section per local printer, in list order. When FPrinterID names a printer that is
        // not in the list, no section is written and the report holds only its header and footer.
        for (int I = 0; I < Printers.Count(); ++I) {
            const TBasePrinter& Printer = Printers.Items(I);
            if (FPrinterID != AllPrinters && FPrinterID != Printer.PrinterID()) continue;
            if (FReportType == rtDetailed)
                QueryDetailed(Printer, *Writer);
            else if (FReportType == rtGroupUsers || FReportType == rtGroupComputers)
                QueryGrouped(Printer, *Writer);
        }
    }
    Writer->WriteFooter();
}

// Each data row has ten cells in the order of the ten headings; the totals row must keep the same
// count to line up.
void TCommonReportItem::WriteDetailedSection(const TBasePrinter& Printer, IReportWriter& Writer,
                                             TBaseHistoryList& List) {
    Writer.NewGroup(Printer.PrinterName());
    Writer.AddHeadings({"User", "Computer", "Document", "Pages", "Copies", "Total", "Cost", "Type", "Date",
                        ViewSizeHeading(CurrentViewSizeFormat())});
    for (int I = 0; I < List.Count(); ++I) {
        const TBaseHistoryItem& Job = List.Items(I);
        Writer.NewRow();
        Writer.AddString(Job.UserName());
        Writer.AddString(Job.CompName());
        Writer.AddString(Job.DocumentTitle());
        Writer.AddInteger(Job.PageCount());
        Writer.AddInteger(Job.Copies());
        Writer.AddInteger(Job.TotalPageCount());
        Writer.AddCurrency(Job.Cost());
        Writer.AddString(Job.TypeAsString());
        Writer.AddDateTime(Job.PrintDate());
        Writer.AddString(Job.SizeAsString());
        Writer.EndRow();
    }
    // The rows must be written before this call: InsertTotals appends the totals item at the end,
    // which is why the last index reads it, and the caller's list keeps it.
    List.InsertTotals();
    const TBaseHistoryItem& Total = List.Items(List.Count() - 1);
    Writer.NewTotal();
    Writer.AddString("Total");
    // Four blanks fill Computer, Document, Pages and Copies, so the total pages fall under
    // "Total": 1 + 4 + 1 + 1 + 1 + 2 = 10 cells.
    for (int I = 0; I < 4; ++I) Writer.AddString("");
    Writer.AddInteger(Total.TotalPageCount());
    Writer.AddCurrency(Total.Cost());
    Writer.AddString(Total.TypeAsString());
    Writer.AddString("");
    Writer.AddString("");
    Writer.EndTotal();
    Writer.EndGroup();
}

void TCommonReportItem::WriteGroupedSection(const TBasePrinter& Printer, IReportWriter& Writer,
                                            TGroupedUsageItemList& List) {
    std::string Caption = Printer.PrinterName();
    // A limited list says so in its caption, e.g. rlTen turns "Printer" into "Printer (Top 10)".
    if (FRowsLimit != rlNoLimit) Caption += " (" + GetRowsLimitString() + ")";
    Writer.NewGroup(Caption);
    Writer.AddHeadings({GetGroupFieldCaption(), "Jobs", "Colour", "Duplex", "Pages", "Cost"});
    // One lambda writes both the data rows and the totals row, so both have the same six cells.
    auto WriteCells = [&Writer](const TGroupedUsageItem& Row) {
        Writer.AddString(Row.GroupField());
        Writer.AddInteger(Row.Jobs());
        Writer.AddInteger(Row.Color());
        Writer.AddInteger(Row.Duplex());
        Writer.AddInteger(Row.Pages());
        Writer.AddCurrency(Row.Cost());
    };
    for (int I = 0; I < List.Count(); ++I) {
        Writer.NewRow();
        WriteCells(List.Items(I));
        Writer.EndRow();
    }
    // The bars are collected before InsertTotals, so the totals item never becomes a bar.
    TBarChart PagesChart{"Pages by " + GetGroupFieldCaption() + ": " + Caption, "Pages", "", {}};
    if (FChart)
        for (int I = 0; I < List.Count(); ++I)
            PagesChart.Bars.push_back(
                {List.Items(I).GroupField(), static_cast<double>(List.Items(I).Pages()), 0});
    List.InsertTotals();
    Writer.NewTotal();
    WriteCells(List.Items(List.Count() - 1));
    Writer.EndTotal();
    Writer.EndGroup();
    // The chart comes after EndGroup, outside the table; TCSVReportWriter does not override
    // AddChart, so a CSV report gets the base behaviour.
    if (FChart) Writer.AddChart(BarChartSvg(PagesChart), PagesChart.Title);
}

// The base refuses the report type; a source that has paper figures overrides this.
TPaperUsage TCommonReportItem::QueryPaperUsage() {
    throw EWarningError("The paper and environment report cannot be run here: run it on the service");
}

namespace {

// Trees for a number of sheets; none without a factor.
double Trees(int64_t Sheets, int32_t SheetsPerTree) {
    // A factor of zero or less gives 0 rather than dividing by it; 16666 sheets at 8333 a tree
    // give 2.0 trees.
    return SheetsPerTree > 0 ? static_cast<double>(Sheets) / SheetsPerTree : 0;
}

// Kilograms of CO2 for a number of sheets at tenths of a gram each.
double Co2Kilograms(int64_t Sheets, int32_t Co2PerSheet) {
    // The divisor is 10 tenths per gram times 1000 grams per kilogram: 1000 sheets at 127 give
    // 12.7 kg.
    return static_cast<double>(Sheets) * Co2PerSheet / 10000.0;
}

int32_t Clamped(int64_t Value) {
    // The 64-bit counts and totals are cut to the range of AddInteger's int32_t: negatives show as
    // 0, anything above the maximum as the maximum. The decimal columns still use the unclamped
    // values.
    return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void TCommonReportItem::WritePaperSection(const TPaperUsage& Usage, IReportWriter& Writer, bool Chart) {
    Writer.NewGroup(fmt::format("Paper and environment ({} sheets a tree, {} g CO2 a sheet)",
                                Usage.SheetsPerTree, FormatNumberN(Usage.Co2PerSheet / 10.0, 1)));
    Writer.AddHeadings({"Printer Name", "Jobs", "Pages", "Sheets", "Duplex jobs", "Sheets saved by duplex",
                        "Trees", "CO2 (kg)", "Trees saved", "CO2 saved (kg)"});
    auto WriteCells = [&](const std::string& Name, int64_t Jobs, int64_t Pages, int64_t Sheets,
                          int64_t Duplex, int64_t Saved) {
        Writer.AddString(Name);
        Writer.AddInteger(Clamped(Jobs));
        Writer.AddInteger(Clamped(Pages));
        Writer.AddInteger(Clamped(Sheets));
        Writer.AddInteger(Clamped(Duplex));
        Writer.AddInteger(Clamped(Saved));
        Writer.AddDecimal(Trees(Sheets, Usage.SheetsPerTree), 3);
        Writer.AddDecimal(Co2Kilograms(Sheets, Usage.Co2PerSheet), 2);
        Writer.AddDecimal(Trees(Saved, Usage.SheetsPerTree), 3);
        Writer.AddDecimal(Co2Kilograms(Saved, Usage.Co2PerSheet), 2);
    };
    // The totals add up in 64 bits, so summing many printers cannot overflow before Clamped
    // narrows them for display.
    int64_t Jobs = 0, Pages = 0, Sheets = 0, Duplex = 0, Saved = 0;
    // The whole bar is the paper without duplex, its dark part the sheets used:
    // the light rest is what duplex saved.
    TBarChart SheetsChart{"Sheets by printer", "Sheets without duplex", "Sheets used", {}};
    for (const TUsagePointRecord& Row : Usage.Printers) {
        Writer.NewRow();
        WriteCells(Row.Series, Row.Jobs, Row.Pages, Row.Sheets, Row.DuplexJobs, Row.SavedSheets);
        Writer.EndRow();
        Jobs += Row.Jobs;
        Pages += Row.Pages;
        Sheets += Row.Sheets;
        Duplex += Row.DuplexJobs;
        Saved += Row.SavedSheets;
        // The bar's full value is the paper without duplex (sheets plus saved) and its second
        // value the sheets used: 800 sheets with 200 saved give a bar of 1000 with 800 dark.
        SheetsChart.Bars.push_back(
            {Row.Series, static_cast<double>(Row.Sheets) + Row.SavedSheets, static_cast<double>(Row.Sheets)});
    }
    Writer.NewTotal();
    WriteCells("Total", Jobs, Pages, Sheets, Duplex, Saved);
    Writer.EndTotal();
    Writer.EndGroup();
    // Bars come only from printer rows, so the chart has no totals bar.
    if (Chart) Writer.AddChart(BarChartSvg(SheetsChart), SheetsChart.Title);
}

namespace {

std::string QuotaScopeText(const TQuotaStatusRecord& Row) {
    // A row with QuotaID 0 carries no quota, so every quota column stays empty for it.
    if (Row.QuotaID == 0) return "";
    if (Row.Scope == "group") return "group " + Row.Target;
    return Row.Scope;  // "user", "everyone"
}

// A linear search by ID; an ID missing from Printers, such as 12, is shown as "Printer 12".
std::string QuotaPrinterText(const TQuotaStatusRecord& Row, const TBasePrinterList& Printers) {
    if (Row.QuotaID == 0) return "";
    if (Row.PrinterID == AllPrinters) return "All printers";
    for (int I = 0; I < Printers.Count(); ++I)
        if (Printers.Items(I).PrinterID() == Row.PrinterID) return Printers.Items(I).PrinterName();
    return "Printer " + std::to_string(Row.PrinterID);
}

}  // namespace

// Every row has twelve cells, matching the headings: five texts, three page cells, three money
// cells and the balance. Each missing group is written as empty cells so the columns stay aligned.
void TCommonReportItem::WriteQuotaStatusSection(const std::vector<TQuotaStatusRecord>& Rows,
                                                const TBasePrinterList& Printers, IReportWriter& Writer) {
    Writer.NewGroup("Quota status");
    Writer.AddHeadings({"User", "Quota", "Printer", "Period", "Limit", "Page limit", "Pages used",
                        "Pages left", "Money limit", "Money used", "Money left", "Balance"});
    for (const TQuotaStatusRecord& Row : Rows) {
        const bool Quota = Row.QuotaID != 0;
        Writer.NewRow();
        Writer.AddString(Row.User);
        Writer.AddString(QuotaScopeText(Row));
        Writer.AddString(QuotaPrinterText(Row, Printers));
        Writer.AddString(Quota ? Row.Period : "");
        Writer.AddString(Quota ? (Row.Hard ? "hard" : "soft") : "");
        // A quota may have a page limit, a money limit or both; each limit decides its own three
        // cells.
        if (Quota && Row.HasPageLimit) {
            Writer.AddInteger(Row.PageLimit);
            Writer.AddInteger(Row.PagesUsed);
            Writer.AddInteger(Row.PagesLeft);
        } else {
            for (int I = 0; I < 3; ++I) Writer.AddString("");
        }
        if (Quota && Row.HasMoneyLimit) {
            Writer.AddCurrency(Row.MoneyLimit);
            Writer.AddCurrency(Row.MoneyUsed);
            Writer.AddCurrency(Row.MoneyLeft);
        } else {
            for (int I = 0; I < 3; ++I) Writer.AddString("");
        }
        // The balance depends only on the account, so it appears even on a row with no quota.
        if (Row.HasAccount)
            Writer.AddCurrency(Row.Balance);
        else
            Writer.AddString("");
        Writer.EndRow();
    }
    Writer.EndGroup();
}

// The same fields AssignDefinition copies, under the record's names: Ungrouped for FNotGrouped,
// Rows for FRowsLimit.
TReportRecord TCommonReportItem::Record() const {
    TReportRecord Record;
    Record.ID = FItemID;
    Record.Name = FItemName;
    Record.DateFrom = FCustomDateFrom;
    Record.DateTo = FCustomDateTo;
    Record.Type = FReportType;
    Record.Period = FReportPeriod;
    Record.Ungrouped = FNotGrouped;
    Record.Sort = FSortType;
    Record.Rows = FRowsLimit;
    Record.PrinterID = FPrinterID;
    Record.Chart = FChart;
    Record.Site = FSite;
    return Record;
}
