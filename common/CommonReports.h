#pragma once
// Report definitions and report generation. Running a definition works out
// its dates, chooses the printers, asks the subclass for the data (four
// abstract operations) and hands everything to a CSV or HTML writer.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CommonQuotaRecords.h"
#include "CommonReportWriters.h"
#include "CommonSeriesRecords.h"
#include "CommonTypes.h"

enum TReportPeriod : uint8_t {
    rpAllTime,
    rpToday,
    rpYesterday,
    rpLast7Days,
    rpThisMonth,
    rpLastMonth,
    rpThisYear,
    rpCustom
};
// Stored in REPORT.TYPE by value: a new type comes after the others.
// rtQuotaStatus is where every user with a quota or an account stands now;
// the period, the printer and the grouping of the definition do not apply.
// rtPaper is the paper used per printer and what it means for trees and CO2;
// the grouping of the definition does not apply.
enum TReportType : uint8_t {
    rtDetailed,
    rtGroupUsers,
    rtGroupComputers,
    rtGroupPrinters,
    rtQuotaStatus,
    rtPaper
};
enum TReportFormat : uint8_t { rfCSV, rfHTML };

// Display texts; empty for an ordinal outside the type.
std::string ReportPeriodToString(TReportPeriod Period);
std::string ReportTypeToString(TReportType Type);
// 10, 25, 50, 100, 500; -1 for no limit.
int RowsLimitToCount(TRowsLimit Limit);
// "All records", "Top 10" ...
std::string RowsLimitToString(TRowsLimit Limit);

// A writer for the format on the output (not owned). Unknown format: EWarningError.
std::unique_ptr<IReportWriter> CreateReportWriter(TReportFormat Format, std::ostream& Output);

// What the paper report shows: per printer (Series the printer's name, Start
// and Bucket unused) the jobs, pages, sheets and what duplex saved over the
// report's range, and the factors of the service's settings.
struct TPaperUsage {
    std::vector<TUsagePointRecord> Printers;
    int32_t SheetsPerTree = 8333;
    int32_t Co2PerSheet = 127;  // tenths of a gram
};

class TCommonReportItem : public TAttachedManagedItem {
public:
    TDateTime CustomDateFrom() const { return FCustomDateFrom; }
    void SetCustomDateFrom(TDateTime V) { FCustomDateFrom = V; }
    TDateTime CustomDateTo() const { return FCustomDateTo; }
    void SetCustomDateTo(TDateTime V) { FCustomDateTo = V; }
    TReportType ReportType() const { return FReportType; }
    void SetReportType(TReportType V) { FReportType = V; }
    TReportPeriod ReportPeriod() const { return FReportPeriod; }
    void SetReportPeriod(TReportPeriod V) { FReportPeriod = V; }
    bool NotGrouped() const { return FNotGrouped; }
    void SetNotGrouped(bool V) { FNotGrouped = V; }
    TSortType SortType() const { return FSortType; }
    void SetSortType(TSortType V) { FSortType = V; }
    TRowsLimit RowsLimit() const { return FRowsLimit; }
    void SetRowsLimit(TRowsLimit V) { FRowsLimit = V; }
    // An HTML report draws its section's main figure as a chart.
    bool Chart() const { return FChart; }
    void SetChart(bool V) { FChart = V; }
    // The report runs over the whole site (the central store), not the local database.
    bool Site() const { return FSite; }
    void SetSite(bool V) { FSite = V; }
    // The definition as it travels.
    TReportRecord Record() const;

    std::string ReportTypeString() const { return ReportTypeToString(FReportType); }
    std::string ReportPeriodString() const { return ReportPeriodToString(FReportPeriod); }

    // Copies the whole definition (identity, printer, period, dates, type,
    // grouping, order and limit), not the data source.
    void AssignDefinition(const TCommonReportItem& Source);

    // The data source. The list owns the printers it is given.
    virtual void GetPrinterList(TBasePrinterList& List) = 0;
    // Fetches the jobs of the printer in the date range and writes them with WriteDetailedSection.
    virtual void QueryDetailed(const TBasePrinter& Printer, IReportWriter& Writer) = 0;
    // Fetches the grouped usage and writes it with WriteGroupedSection.
    virtual void QueryGrouped(const TBasePrinter& Printer, IReportWriter& Writer) = 0;
    // The quota status lines, ordered by user.
    virtual std::vector<TQuotaStatusRecord> QueryQuotaStatus() = 0;
    // The paper report's figures for the printer filter and the date range;
    // a source without them refuses the report type (EWarningError).
    virtual TPaperUsage QueryPaperUsage();

    // Dates of the period for the current local date; a custom period keeps its dates.
    void UpdateDates();
    void UpdateDates(TDateTime Today);
    // Generates the whole report into output at its current position.
    void Execute(TReportFormat Format, std::ostream& Output);
    void Execute(TReportFormat Format, std::ostream& Output, TDateTime Today);

    int GetRowsCount() const { return RowsLimitToCount(FRowsLimit); }
    std::string GetRowsLimitString() const { return RowsLimitToString(FRowsLimit); }
    std::string GetGroupFieldCaption() const;

    // One table each; both append the totals row to the list.
    void WriteDetailedSection(const TBasePrinter& Printer, IReportWriter& Writer, TBaseHistoryList& List);
    void WriteGroupedSection(const TBasePrinter& Printer, IReportWriter& Writer, TGroupedUsageItemList& List);
    // One table; a quota on one printer is named by the printer's name in
    // Printers (by its number when not there). No totals row.
    static void WriteQuotaStatusSection(const std::vector<TQuotaStatusRecord>& Rows,
                                        const TBasePrinterList& Printers, IReportWriter& Writer);
    // One table: a row per printer, then the totals; trees and CO2 worked out
    // with the usage's factors. With Chart, the sheets per printer as a chart.
    static void WritePaperSection(const TPaperUsage& Usage, IReportWriter& Writer, bool Chart);

protected:
    TReportPeriod FReportPeriod = rpAllTime;
    TReportType FReportType = rtDetailed;
    TDateTime FCustomDateTo = 0;
    TDateTime FCustomDateFrom = 0;
    bool FNotGrouped = false;
    TSortType FSortType = stName;
    TRowsLimit FRowsLimit = rlNoLimit;
    bool FChart = false;
    bool FSite = false;
};

class TCommonReportItemList : public TBaseLockableGenericList<TCommonReportItem> {};
