/*
 * Builds the usage series and the paper report from the JOB table, both under the database lock.
 * SelectUsageSeries checks the request with CheckUsageSeriesRequest, which fixes how many periods
 * there are and where the first one starts. It then reads the range's rows once through
 * TScanStatement: TDayReader and TPeriodMap place each row in a period, TSeriesNames gives its
 * series an index, and JobSums' figures are added into a TSeriesSumMap keyed by series and period.
 * RankUsageSeries ranks the series by pages, folds those past Top into "Others" and lays out one
 * point per period and shown series. SelectPaperUsage lets SQLite group and sum per printer name
 * by the same counting rules, and WireCount clamps every count for the reply.
 */
#include "UsageSeries.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CommonCurrency.h"
#include "CommonException.h"
#include "SQLiteDB.h"
#include "StatementGuard.h"

namespace {

// The bounds a request's dates must lie in; LastDay also picks the exclusive upper bound text when
// a range ends on the last possible day.
const TDateTime FirstDay = EncodeDate(1, 1, 1);
const TDateTime LastDay = EncodeDate(9999, 12, 31);

// Whole days of a date value, as the history's date filter takes them.
int32_t WholeDay(TDateTime Value) { return static_cast<int32_t>(std::trunc(Value)); }

// Days from 1899-12-30 (day 0 of TDateTime) to a calendar date.
int32_t DayNumber(int Year, int Month, int Day) {
    // Counting the year from March puts February last, so a leap day never shifts the days before
    // it; the division by 400 rounds toward minus infinity for years below 0.
    Year -= Month <= 2;
    const int Era = (Year >= 0 ? Year : Year - 399) / 400;
    const int YearOfEra = Year - Era * 400;
    const int DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const int DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    // Worked example: 1970-01-01 becomes Year 1969, Era 4, YearOfEra 369, DayOfYear 306, DayOfEra
    // 135080; 4 * 146097 + 135080 - 719468 is 0, so the result is 25569.
    return Era * 146097 + DayOfEra - 719468 + 25569;  // days since 1970-01-01, then since 1899-12-30
}

// 0 (Monday) .. 6 (Sunday); day 0 was a Saturday.
int32_t WeekdayIndex(int32_t Day) { return ((Day + 5) % 7 + 7) % 7; }

// Returns -1 as soon as a byte is not a decimal digit, so a malformed field fails the date check
// in TDayReader::Read instead of being read as a number.
int Digits(const unsigned char* Text, int Count) {
    int Value = 0;
    for (int I = 0; I < Count; ++I) {
        if (Text[I] < '0' || Text[I] > '9') return -1;
        Value = Value * 10 + (Text[I] - '0');
    }
    return Value;
}

// The calendar day of a stored date text ("yyyy-mm-dd..."), remembered for
// the next row: rows come in date order, so most rows repeat the last day.
class TDayReader {
public:
    // False for a text that does not begin with a possible date.
    bool Read(const unsigned char* Text, int Length) {
        // A date needs its ten leading bytes "yyyy-mm-dd"; a null text (SQL NULL) or a shorter one
        // is skipped by the scan.
        if (!Text || Length < 10) return false;
        // The cache is trusted only while FValid holds, so a text that failed once is parsed and
        // refused again rather than taken as the last good day.
        if (FValid && std::memcmp(Text, FLast, 10) == 0) return true;
        // The bytes are stored before they are checked; a failed check clears FValid, so a later
        // row with the same text never matches the cache.
        std::memcpy(FLast, Text, 10);
        const int Year = Digits(Text, 4), Month = Digits(Text + 5, 2), Day = Digits(Text + 8, 2);
        // The separators at offsets 4 and 7 are not checked; only the digit fields and IsValidDate
        // decide.
        FValid = Year >= 1 && IsValidDate(Year, Month, Day);
        if (!FValid) return false;
        FYear = Year;
        FMonth = Month;
        FDay = DayNumber(Year, Month, Day);
        return true;
    }
    int32_t Day() const { return FDay; }
    int Year() const { return FYear; }
    int Month() const { return FMonth; }

private:
    unsigned char FLast[10] = {};
    bool FValid = false;
    int FYear = 0, FMonth = 0;
    int32_t FDay = 0;
};

// The hour of a stored "yyyy-mm-dd hh:nn:ss" text; 0 for a bare date, -1
// when unreadable.
int HourOf(const unsigned char* Text, int Length) {
    // A bare date counts as midnight; lengths 11 and 12 are unreadable. A non-digit hour comes
    // back from Digits as -1, which passes the test below unchanged, so the row lands outside
    // every hour-of-day period and is skipped only by that series.
    if (Length < 13) return Length == 10 ? 0 : -1;
    const int Hour = Digits(Text + 11, 2);
    return Hour <= 23 ? Hour : -1;
}

// One statement prepared on the connection and read through SQLite's own
// calls: the scan reads a million rows, and the checked accessors of
// TSQLiteDB would cost more than the sums. Used under the database lock.
class TScanStatement {
public:
    // CheckAccess runs before prepare; a prepare failure goes to RaiseError, and the destructor
    // finalises whatever statement was prepared.
    TScanStatement(TSQLiteDB& DB, const std::string& SQL) : FDB(DB) {
        DB.CheckAccess();
        const int Result = sqlite3_prepare_v2(DB.Handle(), SQL.c_str(), -1, &FStatement, nullptr);
        if (Result != SQLITE_OK) DB.RaiseError(Result);
    }
    ~TScanStatement() { sqlite3_finalize(FStatement); }
    TScanStatement(const TScanStatement&) = delete;
    TScanStatement& operator=(const TScanStatement&) = delete;

    void BindText(int Index, const std::string& Value) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the temporaries built by DateToSQL in
        // the callers may be destroyed right after the bind.
        Bound(sqlite3_bind_text(FStatement, Index, Value.data(), static_cast<int>(Value.size()),
                                SQLITE_TRANSIENT));
    }
    void BindInt(int Index, int64_t Value) { Bound(sqlite3_bind_int64(FStatement, Index, Value)); }
    bool Next() {
        const int Result = sqlite3_step(FStatement);
        if (Result == SQLITE_ROW) return true;
        // Any result other than a row or the end of the rows goes to RaiseError; a false return
        // means the statement is done.
        if (Result != SQLITE_DONE) FDB.RaiseError(Result);
        return false;
    }
    sqlite3_stmt* operator*() const { return FStatement; }

private:
    void Bound(int Result) {
        if (Result != SQLITE_OK) FDB.RaiseError(Result);
    }
    TSQLiteDB& FDB;
    sqlite3_stmt* FStatement = nullptr;
};

std::string_view TextColumn(sqlite3_stmt* Statement, int Column) {
    // The text is fetched before its byte count so the count describes the converted text; the
    // view lasts only until the next step, so callers copy it if they keep it.
    const auto* Text = reinterpret_cast<const char*>(sqlite3_column_text(Statement, Column));
    if (!Text) return {};
    return {Text, static_cast<size_t>(sqlite3_column_bytes(Statement, Column))};
}

// What one job adds. Pages are the pages times the copies (no copies: no
// pages, as in the grouped usage); a duplex copy takes half its pages in
// sheets, rounded up. A negative count adds no pages.
TSeriesSums JobSums(sqlite3_stmt* Row) {
    TSeriesSums Job;
    Job.Jobs = 1;
    // Columns as selected: 1 PAGE_COUNT, 2 PAGE_COPIES, 3 JOB_COLOR, 4 JOB_DUPLEX, 5 JOB_COST.
    // SQLite reads a NULL as 0 here, so a null colour, duplex or cost adds nothing.
    const int64_t Count = sqlite3_column_int64(Row, 1);
    const bool HasCopies = sqlite3_column_type(Row, 2) != SQLITE_NULL;
    const int64_t Copies = sqlite3_column_int64(Row, 2);
    const bool Color = sqlite3_column_int64(Row, 3) != 0;
    const bool Duplex = sqlite3_column_int64(Row, 4) != 0;
    Job.Cost = sqlite3_column_double(Row, 5);
    Job.DuplexJobs = Duplex ? 1 : 0;
    // Jobs and DuplexJobs are already set, so a job without pages still counts as a job and as a
    // duplex job.
    if (!HasCopies || Count <= 0 || Copies <= 0) return Job;
    // Both factors are capped at the int32 maximum so their product fits in int64.
    constexpr int64_t Most = std::numeric_limits<int32_t>::max();
    const int64_t Pages = std::min(Count, Most) * std::min(Copies, Most);
    Job.Pages = Pages;
    // Worked example: 5 pages, 3 copies, duplex gives Pages 15, Sheets (5 + 1) / 2 * 3 = 9 and
    // SavedSheets 6; without duplex Sheets is 15 and nothing is saved.
    Job.Sheets = Duplex ? (std::min(Count, Most) + 1) / 2 * std::min(Copies, Most) : Pages;
    Job.SavedSheets = Pages - Job.Sheets;
    Job.ColorPages = Color ? Pages : 0;
    return Job;
}

// Clamps a sum to the reply's unsigned 32-bit range: -3 becomes 0, 5000000000 becomes 4294967295.
uint32_t WireCount(int64_t Value) {
    return static_cast<uint32_t>(std::clamp<int64_t>(Value, 0, std::numeric_limits<uint32_t>::max()));
}

// With is_transparent here and std::equal_to<> in the map, find takes a string_view directly, so a
// lookup of a known name builds no std::string.
struct TTextHash {
    using is_transparent = void;  // NOLINT(readability-identifier-naming): the standard library's name
    size_t operator()(std::string_view Text) const { return std::hash<std::string_view>{}(Text); }
};

// The series met during the scan, each with its page total for the ranking.
class TSeriesNames {
public:
    // Indexes are handed out in the order names are first met; a repeated name, including two
    // printers of one name, gets its earlier index.
    int32_t Index(std::string_view Name) {
        const auto Found = FByName.find(Name);
        if (Found != FByName.end()) return Found->second;
        const auto Added = static_cast<int32_t>(FNames.size());
        FByName.emplace(std::string(Name), Added);
        FNames.emplace_back(Name);
        return Added;
    }
    const std::vector<std::string>& Names() const { return FNames; }

private:
    std::unordered_map<std::string, int32_t, TTextHash, std::equal_to<>> FByName;
    std::vector<std::string> FNames;
};

// Adds column 6 to the scan: a printer ID read as an integer, or a user or computer name read as
// text. An unsplit request selects no extra column.
const char* SplitColumn(int32_t Split) {
    switch (Split) {
        case ssPrinter:
            return ", PRINTER_ID";
        case ssUser:
            return ", USER_NAME";
        case ssComputer:
            return ", COMPUTER_NAME";
        default:
            return "";
    }
}

// Where the periods of the range start and which one a day and hour fall in.
class TPeriodMap {
public:
    TPeriodMap(const TUsageSeriesRequest& Request, const TSeriesPeriods& Periods)
        : FPeriod(Request.Period), FFirst(WholeDay(Periods.FirstStart)), FCount(Periods.Count) {
        const TDateTimeFields From = DecodeDateTime(Periods.FirstStart);
        // A month is counted as Year * 12 + Month - 1, so a month's index is a plain difference;
        // only day, week and month periods use FFirst and FFirstMonth.
        FFirstMonth = From.Year * 12 + From.Month - 1;
    }
    // -1 outside the range.
    int32_t Of(const TDayReader& Day, int Hour) const {
        int32_t Index = -1;
        switch (FPeriod) {
            case spDay:
                Index = Day.Day() - FFirst;
                break;
            case spWeek:
                // Days before FFirst are refused first because integer division truncates toward
                // zero: a day 3 before the start would otherwise give week 0.
                Index = Day.Day() >= FFirst ? (Day.Day() - FFirst) / 7 : -1;
                break;
            case spMonth:
                // Worked example: a range starting 2024-11 has FFirstMonth 24298; a row of 2025-02
                // gives 24301 - 24298 = 3.
                Index = Day.Year() * 12 + Day.Month() - 1 - FFirstMonth;
                break;
            case spHourOfDay:
                Index = Hour;
                break;
            case spDayOfWeek:
                Index = WeekdayIndex(Day.Day());
                break;
        }
        // Every period kind ends in this bounds test, so a day outside the counted periods or an
        // unreadable hour is refused with -1.
        return Index >= 0 && Index < FCount ? Index : -1;
    }
    void Label(int32_t Index, TUsagePointRecord& Point) const {
        switch (FPeriod) {
            case spDay:
                Point.Start = FFirst + Index;
                break;
            case spWeek:
                Point.Start = FFirst + 7 * Index;
                break;
            case spMonth: {
                const int32_t Month = FFirstMonth + Index;
                // The inverse of the month count: 24301 gives year 2025, month 2, the first of the
                // month.
                Point.Start = EncodeDate(Month / 12, Month % 12 + 1, 1);
                break;
            }
            default:
                Point.Bucket = Index;
        }
    }

private:
    int32_t FPeriod;
    int32_t FFirst;
    int32_t FCount;
    int32_t FFirstMonth = 0;
};

// Throws EWarningError when no PRINTER row has the ID; it runs under the caller's lock.
void CheckPrinter(TSQLiteDBEx& DB, int32_t PrinterID) {
    TScanStatement Find(DB, "SELECT 1 FROM PRINTER WHERE ID = ?");
    Find.BindInt(1, PrinterID);
    if (!Find.Next()) throw EWarningError(fmt::format("There is no printer with the ID {}", PrinterID));
}

// The series of each printer row: its name (two printers of one name are one series).
std::unordered_map<int64_t, int32_t> PrinterSeries(TSQLiteDBEx& DB, TSeriesNames& Names) {
    std::unordered_map<int64_t, int32_t> ByID;
    // Every printer gets a name index, with or without jobs; RankUsageSeries later drops the
    // series that have no sums.
    TScanStatement Printers(DB, "SELECT ID, PRINTER_NAME FROM PRINTER");
    while (Printers.Next())
        ByID.emplace(sqlite3_column_int64(*Printers, 0), Names.Index(TextColumn(*Printers, 1)));
    return ByID;
}

std::string TooManyPoints(int64_t Points, const char* Advice) {
    return fmt::format("The series would have {} points; at most {} can be sent: choose {}", Points,
                       MaxSeriesPoints, Advice);
}

}  // namespace

TSeriesPeriods CheckUsageSeriesRequest(const TUsageSeriesRequest& Request) {
    // The range test relies on the period values running from spDay to spDayOfWeek, as the
    // message's numbers 0 to 4 list them.
    if (Request.Period < spDay || Request.Period > spDayOfWeek)
        throw EWarningError(
            fmt::format("Unknown series period {}: 0 (day), 1 (week), 2 (month), 3 (hour of the day) or 4 "
                        "(day of the week)",
                        Request.Period));
    if (Request.Split < ssNone || Request.Split > ssComputer)
        throw EWarningError(fmt::format(
            "Unknown series split {}: 0 (none), 1 (printer), 2 (user) or 3 (computer)", Request.Split));
    // Top limits only a split; an unsplit request names every series.
    if (Request.Split != ssNone && (Request.Top < 1 || Request.Top > MaxSeriesTop))
        throw EWarningError(
            fmt::format("The number of series must be between 1 and {}, not {}", MaxSeriesTop, Request.Top));
    const int32_t From = WholeDay(Request.DateFrom), To = WholeDay(Request.DateTo);
    // A whole day of 0 is taken as a missing date, so both ends of the range are required.
    if (From == 0 || To == 0)
        throw EWarningError("A usage series needs a date range: both dates are required");
    if (From < FirstDay || To > LastDay)
        throw EWarningError("The dates of a usage series must lie between 0001-01-01 and 9999-12-31");
    if (To < From)
        throw EWarningError(
            fmt::format("The range ends ({}) before it starts ({})", DateToSQL(To), DateToSQL(From)));
    const TDateTimeFields Start = DecodeDateTime(From), End = DecodeDateTime(To);
    // The limit is the same day 100 years on, with the day clamped to that month's length:
    // 2000-02-29 gives 2100-02-28, and To must be earlier. Past year 9899 the limit cannot be
    // encoded, and LastDay already bounds the range.
    if (Start.Year + 100 <= 9999) {
        const TDateTime Limit = EncodeDate(Start.Year + 100, Start.Month,
                                           std::min(Start.Day, DaysInMonth(Start.Year + 100, Start.Month)));
        if (To >= Limit)
            throw EWarningError(fmt::format("The range from {} to {} is longer than 100 years",
                                            DateToSQL(From), DateToSQL(To)));
    }

    TSeriesPeriods Periods;
    switch (Request.Period) {
        case spDay:
            Periods.FirstStart = From;
            Periods.Count = To - From + 1;
            break;
        case spWeek:
            // WeekdayIndex counts Monday as 0, so the first week starts on the Monday of From's
            // week.
            Periods.FirstStart = From - WeekdayIndex(From);
            // Worked example: From on a Wednesday (index 2) and To five days later: (5 + 2) / 7 +
            // 1 gives 2 weeks.
            Periods.Count = (To - From + WeekdayIndex(From)) / 7 + 1;
            break;
        case spMonth:
            Periods.FirstStart = EncodeDate(Start.Year, Start.Month, 1);
            // Worked example: 2024-11 to 2025-02 gives 1 * 12 + 2 - 11 + 1 = 4 months. Hour-of-day
            // and day-of-week periods keep FirstStart at 0.
            Periods.Count = (End.Year - Start.Year) * 12 + End.Month - Start.Month + 1;
            break;
        case spHourOfDay:
            Periods.Count = 24;
            break;
        case spDayOfWeek:
            Periods.Count = 7;
            break;
    }
    if (Periods.Count > MaxSeriesPoints)
        throw EWarningError(TooManyPoints(Periods.Count, "a shorter range or a longer period"));
    return Periods;
}

std::vector<TUsagePointRecord> RankUsageSeries(const TUsageSeriesRequest& Request,
                                               const TSeriesPeriods& Periods,
                                               const std::vector<std::string>& SeriesNames,
                                               const TSeriesSumMap& Sums) {
    const TPeriodMap PeriodOf(Request, Periods);
    // The ranking: pages over the range, the largest first, then by name.
    const auto SeriesCount = static_cast<int32_t>(SeriesNames.size());
    std::vector<int64_t> Totals(SeriesNames.size(), 0);
    // An unsplit reply always shows its single series, even without jobs; a split shows only
    // series that have sums.
    std::vector<bool> HasJobs(SeriesNames.size(), Request.Split == ssNone);
    for (const auto& [Key, Value] : Sums) {
        // The upper 32 bits of a key are the series index and the lower 32 bits the period, as
        // SeriesKey packs them.
        Totals[Key >> 32] += Value.Pages;
        HasJobs[Key >> 32] = true;
    }
    std::vector<int32_t> Ranked;
    for (int32_t I = 0; I < SeriesCount; ++I)
        if (HasJobs[I]) Ranked.push_back(I);
    std::sort(Ranked.begin(), Ranked.end(), [&](int32_t A, int32_t B) {
        if (Totals[A] != Totals[B]) return Totals[A] > Totals[B];
        return SeriesNames[A] < SeriesNames[B];
    });
    // Worked example: page totals 50, 30 and 10 with Top 2 give Named 2, HasOthers true and Shown
    // 3; the third series is summed into the "Others" column.
    const auto Named = static_cast<int32_t>(
        Request.Split == ssNone ? Ranked.size() : std::min<size_t>(Ranked.size(), Request.Top));
    const bool HasOthers = static_cast<int32_t>(Ranked.size()) > Named;
    const int32_t Shown = Named + (HasOthers ? 1 : 0);
    // Computed in 64 bits, so a large product of series and periods cannot wrap before the limit
    // is tested.
    const int64_t Points = static_cast<int64_t>(Shown) * Periods.Count;
    if (Points > MaxSeriesPoints)
        throw EWarningError(TooManyPoints(Points, "a shorter range, a longer period or fewer series"));

    // Series without jobs also keep the "Others" place, but they have no sums, so nothing reaches
    // it through them.
    std::vector<int32_t> Place(SeriesNames.size(), Named);  // everything past the top goes to "Others"
    for (int32_t I = 0; I < Named; ++I) Place[Ranked[I]] = I;
    // The grid is laid out by period, then by place, the same order in which the points are
    // emitted below; several series folded into "Others" add into one cell.
    std::vector<TSeriesSums> Grid(static_cast<size_t>(Points));
    for (const auto& [Key, Value] : Sums)
        Grid[static_cast<size_t>(Key & 0xFFFFFFFF) * Shown + Place[Key >> 32]].Add(Value);

    std::vector<TUsagePointRecord> Result;
    Result.reserve(Grid.size());
    for (int32_t Period = 0; Period < Periods.Count; ++Period)
        for (int32_t Series = 0; Series < Shown; ++Series) {
            const TSeriesSums& Cell = Grid[static_cast<size_t>(Period) * Shown + Series];
            TUsagePointRecord& Point = Result.emplace_back();
            PeriodOf.Label(Period, Point);
            Point.Series = Series < Named ? SeriesNames[Ranked[Series]] : OthersSeries;
            Point.Jobs = WireCount(Cell.Jobs);
            Point.Pages = WireCount(Cell.Pages);
            Point.Sheets = WireCount(Cell.Sheets);
            Point.SavedSheets = WireCount(Cell.SavedSheets);
            Point.ColorPages = WireCount(Cell.ColorPages);
            // Colour pages are a share of Pages, so the difference is the monochrome pages of the
            // cell.
            Point.MonoPages = WireCount(Cell.Pages - Cell.ColorPages);
            Point.DuplexJobs = WireCount(Cell.DuplexJobs);
            Point.Cost = TCurrency::FromDouble(Cell.Cost);
        }
    return Result;
}

std::vector<TUsagePointRecord> SelectUsageSeries(TSQLiteDBEx& DB, const THistoryOptions& Options,
                                                 const TUsageSeriesRequest& Request) {
    // The request is checked before the lock is taken, so a refused request never waits for the
    // database.
    const TSeriesPeriods Periods = CheckUsageSeriesRequest(Request);
    const TPeriodMap PeriodOf(Request, Periods);
    const bool HasPrinter = Request.PrinterID != AllPrinters;

    // Declared before every statement, so each TScanStatement is finalised before the lock is
    // released at return.
    TLockGuard<TSQLiteDBEx> Lock(DB);
    if (HasPrinter) CheckPrinter(DB, Request.PrinterID);
    TSeriesNames Names;
    std::unordered_map<int64_t, int32_t> SeriesOfPrinter;
    // Printer names are indexed before the scan so that a row's PRINTER_ID maps straight to its
    // name's series.
    if (Request.Split == ssPrinter) SeriesOfPrinter = PrinterSeries(DB, Names);
    // The unsplit reply has exactly one series, index 0, which every row adds to.
    if (Request.Split == ssNone) Names.Index("");

    // The range on the stored text, as the history's date filter has it, so
    // the date indexes serve it.
    std::string SQL =
        std::string("SELECT DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, JOB_COLOR, JOB_DUPLEX, JOB_COST") +
        SplitColumn(Request.Split) + "\nFROM JOB\n" +
        (Options.DisplayUnfinishedJobs ? "WHERE PAGE_COUNT >= 0" : "WHERE PAGE_COUNT > 0") +
        (HasPrinter ? "\nAND PRINTER_ID = ?" : "") + "\nAND DOCUMENT_DATE >= ? AND DOCUMENT_DATE < ?";
    TScanStatement Rows(DB, SQL);
    int Parameter = 1;
    if (HasPrinter) Rows.BindInt(Parameter++, Request.PrinterID);
    // The date bounds compare stored texts, so the bound texts must have the same "yyyy-mm-dd"
    // form as DOCUMENT_DATE.
    Rows.BindText(Parameter++, DateToSQL(Request.DateFrom));
    // After 9999-12-31 there is no day to name; "9999-12-32" bounds the same texts.
    const int32_t To = WholeDay(Request.DateTo);
    // The upper bound is exclusive: a range ending 2025-03-31 binds "< 2025-04-01", which keeps
    // every time of the 31st.
    Rows.BindText(Parameter++, To == LastDay ? std::string("9999-12-32") : DateToSQL(To + 1));

    // Sums per series and period, keyed by both; only what has jobs is held.
    TSeriesSumMap Sums;
    // Series indexes are never negative, so no real key has every bit set, and the first row
    // always looks up its cell.
    uint64_t LastKey = std::numeric_limits<uint64_t>::max();
    TSeriesSums* Last = nullptr;
    TDayReader Day;
    std::string UnknownPrinter;
    while (Rows.Next()) {
        sqlite3_stmt* Row = *Rows;
        const auto* Date = sqlite3_column_text(Row, 0);
        const int Length = sqlite3_column_bytes(Row, 0);
        // Rows whose date text cannot be read are skipped, not counted.
        if (!Day.Read(Date, Length)) continue;
        // HourOf is computed for every row, but TPeriodMap::Of uses it only for hour-of-day
        // periods.
        const int32_t Period = PeriodOf.Of(Day, HourOf(Date, Length));
        if (Period < 0) continue;
        int32_t Series = 0;
        if (Request.Split == ssPrinter) {
            const auto Found = SeriesOfPrinter.find(sqlite3_column_int64(Row, 6));
            // Jobs whose printer has no PRINTER row all share the one series named by
            // UnknownPrinter.
            Series = Found != SeriesOfPrinter.end() ? Found->second : Names.Index(UnknownPrinter);
        } else if (Request.Split != ssNone) {
            // TextColumn gives a NULL the same empty view as an empty text, so both fall into one
            // series.
            Series = Names.Index(TextColumn(Row, 6));
        }
        const uint64_t Key = SeriesKey(Series, Period);
        // Rows come in date order, so consecutive rows often share a key; the pointer skips the
        // hash lookup and stays valid because unordered_map never moves its elements on insert.
        if (Key != LastKey) {
            Last = &Sums[Key];
            LastKey = Key;
        }
        Last->Add(JobSums(Row));
    }

    return RankUsageSeries(Request, Periods, Names.Names(), Sums);
}

std::vector<TUsagePointRecord> SelectPaperUsage(TSQLiteDBEx& DB, const THistoryOptions& Options,
                                                int32_t PrinterID, TDateTime From, TDateTime To) {
    // HasPrinter and HasDateRange on this filter decide which conditions are added below and which
    // parameters are bound.
    const THistoryFilter Filter{PrinterID, -1, From, To};
    // The same counts as JobSums, by SQL: a report reads each printer once.
    std::vector<std::string> Lines{
        "SELECT PRINTER.PRINTER_NAME, COUNT(*),",
        "SUM(CASE WHEN PAGE_COPIES > 0 THEN PAGE_COUNT * PAGE_COPIES ELSE 0 END),",
        "SUM(CASE WHEN PAGE_COPIES > 0 THEN (CASE WHEN COALESCE(JOB_DUPLEX, 0) <> 0 THEN (PAGE_COUNT + 1) / "
        "2",
        "ELSE PAGE_COUNT END) * PAGE_COPIES ELSE 0 END),",
        "SUM(CASE WHEN PAGE_COPIES > 0 AND COALESCE(JOB_COLOR, 0) <> 0 THEN PAGE_COUNT * PAGE_COPIES ELSE 0 "
        "END),",
        "SUM(COALESCE(JOB_DUPLEX, 0) <> 0), SUM(JOB_COST)",
        "FROM JOB INNER JOIN PRINTER ON JOB.PRINTER_ID = PRINTER.ID",
        Options.DisplayUnfinishedJobs ? "WHERE PAGE_COUNT >= 0" : "WHERE PAGE_COUNT > 0",
    };
    // The parameters are bound later in the order the conditions are added: printer first, then
    // the two dates.
    if (Filter.HasPrinter()) Lines.emplace_back("AND JOB.PRINTER_ID = ?");
    if (Filter.HasDateRange()) Lines.emplace_back("AND DOCUMENT_DATE >= ? AND DOCUMENT_DATE < ?");
    // Grouping by the name merges printers that share a name, as the series split does, and orders
    // the report by name.
    Lines.emplace_back("GROUP BY 1 ORDER BY 1");

    std::vector<TUsagePointRecord> Printers;
    TLockGuard<TSQLiteDBEx> Lock(DB);
    TScanStatement Rows(DB, JoinLines(Lines));
    int Parameter = 1;
    if (Filter.HasPrinter()) Rows.BindInt(Parameter++, PrinterID);
    if (Filter.HasDateRange()) {
        const int32_t Last = WholeDay(To);
        Rows.BindText(Parameter++, DateToSQL(WholeDay(From)));
        // As in SelectUsageSeries, the next day's text is the exclusive upper bound, and
        // "9999-12-32" follows every text of the last day.
        Rows.BindText(Parameter++, Last >= LastDay ? std::string("9999-12-32") : DateToSQL(Last + 1));
    }
    while (Rows.Next()) {
        sqlite3_stmt* Row = *Rows;
        TUsagePointRecord& Printer = Printers.emplace_back();
        Printer.Series = std::string(TextColumn(Row, 0));
        Printer.Jobs = WireCount(sqlite3_column_int64(Row, 1));
        const int64_t Pages = sqlite3_column_int64(Row, 2), Sheets = sqlite3_column_int64(Row, 3);
        const int64_t Color = sqlite3_column_int64(Row, 4);
        Printer.Pages = WireCount(Pages);
        Printer.Sheets = WireCount(Sheets);
        // Both differences are taken before clamping, so a negative result becomes 0 in the reply.
        Printer.SavedSheets = WireCount(Pages - Sheets);
        Printer.ColorPages = WireCount(Color);
        Printer.MonoPages = WireCount(Pages - Color);
        Printer.DuplexJobs = WireCount(sqlite3_column_int64(Row, 5));
        Printer.Cost = TCurrency::FromDouble(sqlite3_column_double(Row, 6));
    }
    return Printers;
}
