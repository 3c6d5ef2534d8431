#pragma once
// The usage series: print volume summed per period (day, week, month) or per
// bucket of the clock (hour of the day, day of the week), optionally split by
// printer, user or computer into the top N and "Others". Described like the
// records of CommonRecords.h and walked by the same walkers.
#include <cstdint>
#include <string>

#include "CommonRecords.h"

// What a point of the series stands for.
enum TSeriesPeriod : int32_t {
    spDay = 0,
    spWeek = 1,  // weeks start on Monday
    spMonth = 2,
    spHourOfDay = 3,  // buckets 0..23 over the whole range
    spDayOfWeek = 4,  // buckets 0 (Monday) .. 6 (Sunday) over the whole range
};

// What the series is split by; ssNone gives one series named "".
enum TSeriesSplit : int32_t {
    ssNone = 0,
    ssPrinter = 1,
    ssUser = 2,
    ssComputer = 3,
};

// The most points one request may ask for (periods in the range times
// series); more is refused with a message naming the limit.
inline constexpr int32_t MaxSeriesPoints = 5000;
// The most series a split may name besides "Others".
inline constexpr int32_t MaxSeriesTop = 50;
// The series that holds everything outside the top N.
inline constexpr const char* OthersSeries = "Others";

// The usage-series request. DateFrom and DateTo are whole days, both
// included; both 0 is refused (a series needs a range). Site: every server
// of the central store (the service must have one), not only this one.
struct TUsageSeriesRequest {
    int32_t PrinterID = AllPrinters;
    int32_t Period = spDay;
    int32_t Split = ssNone;
    int32_t Top = 5;
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
    bool Site = false;
    bool operator==(const TUsageSeriesRequest&) const = default;
};
inline constexpr TRecordFields<TUsageSeriesRequest, 7> UsageSeriesRequestFields{{
    {"printer_id", &TUsageSeriesRequest::PrinterID},
    {"period", &TUsageSeriesRequest::Period},
    {"split", &TUsageSeriesRequest::Split},
    {"top", &TUsageSeriesRequest::Top},
    {"date_from", &TUsageSeriesRequest::DateFrom},
    {"date_to", &TUsageSeriesRequest::DateTo},
    {"site", &TUsageSeriesRequest::Site},
}};

// One point ("point" elements), in the order of Start (or Bucket), then of
// the series as the split ranks them (largest first, "Others" last). Every
// period of the range is present for every series, zeros included, so a
// chart needs no gap filling.
//   Pages       pages printed: a job's pages times its copies
//   Sheets      sheets of paper: duplex jobs use half the sides, rounded up
//   SavedSheets what duplex saved: Pages - Sheets over duplex jobs
//   ColorPages / MonoPages split Pages by the job's colour
struct TUsagePointRecord {
    TDateTime Start = 0;  // the period's first day (day, week, month)
    int32_t Bucket = 0;   // the hour or weekday (hour of day, day of week)
    std::string Series;   // the printer, user or computer; "" unsplit
    uint32_t Jobs = 0;
    uint32_t Pages = 0;
    uint32_t Sheets = 0;
    uint32_t SavedSheets = 0;
    uint32_t ColorPages = 0;
    uint32_t MonoPages = 0;
    uint32_t DuplexJobs = 0;
    TCurrency Cost;
    bool operator==(const TUsagePointRecord&) const = default;
};
inline constexpr TRecordFields<TUsagePointRecord, 11> UsagePointFields{{
    {"start", &TUsagePointRecord::Start},
    {"bucket", &TUsagePointRecord::Bucket},
    {"series", &TUsagePointRecord::Series},
    {"jobs", &TUsagePointRecord::Jobs},
    {"pages", &TUsagePointRecord::Pages},
    {"sheets", &TUsagePointRecord::Sheets},
    {"saved", &TUsagePointRecord::SavedSheets},
    {"color_pages", &TUsagePointRecord::ColorPages},
    {"mono_pages", &TUsagePointRecord::MonoPages},
    {"duplex_jobs", &TUsagePointRecord::DuplexJobs},
    {"cost", &TUsagePointRecord::Cost},
}};
inline constexpr const char* UsagePointElement = "point";
