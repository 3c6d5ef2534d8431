#pragma once
// One model per chart of the dashboard. Each takes the records of its
// request as the session hands them over and works out what its chart
// shows (ChartModel.h).
#include <functional>
#include <string>
#include <vector>

#include "ChartModel.h"
#include "CommonQuotaRecords.h"
#include "CommonSeriesRecords.h"

// Pages per period, mono and colour stacked. Periods before the first one
// with a job are left out when TrimLeading is set (the all-time range).
class TPagesOverTimeModel : public TChartModel {
public:
    TPagesOverTimeModel();
    void SetPoints(const std::vector<TUsagePointRecord>& Points, int32_t Period, bool TrimLeading);
    int32_t Period() const { return FPeriod; }

private:
    int32_t FPeriod = spDay;
};

// Cost per printer, most expensive first ("Others" last).
class TPrinterCostModel : public TChartModel {
public:
    TPrinterCostModel();
    void SetPoints(const std::vector<TUsagePointRecord>& Points);
    std::string Tooltip(size_t Set, size_t Category) const override;

private:
    std::vector<uint32_t> FPages;
};

// The users or computers with the most pages, as the service ranked them.
class TTopNamesModel : public TChartModel {
public:
    explicit TTopNamesModel(std::string Title);
    void SetPoints(const std::vector<TUsagePointRecord>& Points);
    std::string Tooltip(size_t Set, size_t Category) const override;

private:
    std::vector<uint32_t> FJobs;
};

// Jobs per hour of the day (spHourOfDay) or per day of the week (spDayOfWeek).
class TClockBucketsModel : public TChartModel {
public:
    explicit TClockBucketsModel(int32_t Period);
    void SetPoints(const std::vector<TUsagePointRecord>& Points);
    int32_t Period() const { return FPeriod; }

private:
    int32_t FPeriod;
};

// How much of each quota its users have used now, the fullest first
// (at most QuotaChartRows rows); only quotas with a limit count.
constexpr size_t QuotaChartRows = 10;
class TQuotaConsumptionModel : public TChartModel {
public:
    using TPrinterName = std::function<std::string(int32_t PrinterID)>;
    explicit TQuotaConsumptionModel(TPrinterName PrinterName);
    void SetRecords(const std::vector<TQuotaStatusRecord>& Rows);
    std::string Tooltip(size_t Set, size_t Category) const override;
    // Quotas are this server's own: beside site-wide charts the title says so.
    void SetThisServerOnly(bool ThisServerOnly);

private:
    TPrinterName FPrinterName;
    std::vector<std::string> FDetails;
};

// The paper and environment figures over the range: sheets, what duplex
// saved, and trees and CO2 with the service's factors (SheetsPerTree,
// Co2PerSheet in tenths of a gram).
class TPaperFiguresModel {
public:
    void SetPoints(const std::vector<TUsagePointRecord>& Points, uint32_t SheetsPerTree,
                   uint32_t Co2PerSheetTenths);
    void Clear();
    const TUsagePointRecord& Totals() const { return FTotals; }
    // Trees and grams of CO2 for a number of sheets; 0 without a factor.
    double Trees(uint64_t Sheets) const;
    double Co2Grams(uint64_t Sheets) const;
    // The figures as the panel lists them: caption and text.
    std::vector<std::pair<std::string, std::string>> Figures() const;

private:
    TUsagePointRecord FTotals;
    uint32_t FSheetsPerTree = 0;
    uint32_t FCo2PerSheet = 0;
};

// A weight in grams as the figures write it: "850 g", "12.4 kg", "3.1 t".
std::string WeightText(double Grams);
