// Schedules: loading, the once-a-minute due check, running a schedule into a
// mail attachment or a file; the service-side report item and its data.
#include "Schedules.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "Database.h"
#include "HistoryQueries.h"
#include "Logger.h"
#include "Mailer.h"
#include "MonitoredPrinters.h"
#include "ProcessObjects.h"
#include "QuotaStatus.h"
#include "Settings.h"
#include "UsageSeries.h"
#include "UserGroups.h"

namespace {

// Only A to Z are changed, so the result has the same length and byte offsets as the input.
// ExpandDatePlaceholders relies on this: it searches the lowered copy and cuts the original text
// at the same positions.
std::string LowerAscii(std::string S) {
    for (auto& C : S)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
    return S;
}

// strftime with the LC_TIME of the process's environment (LANG / LC_*).
std::string LocaleTime(const char* Format, const std::tm& Tm) {
    // The empty locale name takes LC_TIME from the environment. If the environment names a locale
    // that cannot be loaded, "C" is tried. If both fail, plain strftime with the process's global
    // locale is used.
    locale_t Locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!Locale) Locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    // strftime returns 0 when the text does not fit in 128 bytes, so an overlong name comes out as
    // an empty string rather than a cut one.
    char Buffer[128] = {};
    size_t N = Locale ? strftime_l(Buffer, sizeof(Buffer), Format, &Tm, Locale)
                      : std::strftime(Buffer, sizeof(Buffer), Format, &Tm);
    // A locale is created and freed on each call, so nothing is kept between placeholders or
    // between threads.
    if (Locale) freelocale(Locale);
    return std::string(Buffer, N);
}

// Removes a file on scope exit unless released.
class TFileRemover {
public:
    explicit TFileRemover(std::string Path) : FPath(std::move(Path)) {}
    // The error_code overload of remove keeps a failed delete from throwing out of the destructor;
    // a missing file is simply ignored.
    ~TFileRemover() {
        if (!FPath.empty()) {
            std::error_code Ec;
            std::filesystem::remove(FPath, Ec);
        }
    }
    // An empty path marks the remover as released, and the destructor then does nothing.
    void Release() { FPath.clear(); }

private:
    std::string FPath;
};

// Generates the report into the file, replacing its content. The report is
// made first: a run that fails (the central store away) leaves the last file.
void WriteReportFile(TServiceReportItem& Report, TReportFormat Format, const std::string& Path) {
    // The whole page is built in memory before the file is opened. If Execute throws, the trunc
    // open never happens and the old file stays intact.
    std::ostringstream Page;
    Report.Execute(Format, Page);
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    if (!Out.is_open())
        throw EWarningError(fmt::format("Cannot create file \"{}\". {}", Path, std::strerror(errno)));
    Out << Page.view();
    // The flush comes before the state check so that buffered write errors show up here as an
    // EWarningError rather than being lost in the destructor.
    Out.flush();
    if (!Out) throw EWarningError(fmt::format("Cannot write file \"{}\". {}", Path, std::strerror(errno)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Report item

TReportDataSources ServiceReportSources(TMonitoredPrinterList& Printers) {
    // Printers is captured by reference, so the printer list must outlive these sources and every
    // report item that holds a copy of them. The two site sources are left unset, so a site-wide
    // report fails with NoCentralStore unless the host sets them.
    TReportDataSources Sources;
    Sources.GetPrinters = [&Printers](TBasePrinterList& List) { ListPrinters(Printers, List); };
    // The lambda reorders the arguments for SelectHistory: the dates move ahead of the list.
    Sources.GetHistory = [](int32_t PrinterID, int32_t Rows, TBaseHistoryList& List, TDateTime From,
                            TDateTime To) { SelectHistory(PrinterID, Rows, From, To, List); };
    Sources.GetGroupedUsage = [](int32_t PrinterID, int32_t Rows, TGroupedUsageItemList& List,
                                 TSortType SortType, TReportType ReportType, TDateTime From, TDateTime To) {
        SelectGroupedUsage(PrinterID, Rows, From, To, ReportType, SortType, List);
    };
    Sources.GetQuotaStatus = [] { return QuotaStatus(ServiceDatabase(), UserGroups, Now()); };
    Sources.GetPaperUsage = [](int32_t PrinterID, TDateTime From, TDateTime To) {
        TPaperUsage Usage;
        Usage.Printers = SelectPaperUsage(ServiceDatabase(), CurrentHistoryOptions(), PrinterID, From, To);
        // Without Config, the sheets-per-tree and CO2 factors keep whatever defaults TPaperUsage
        // gives them.
        if (Config) {
            const TServiceConfig Settings = Config->GetConfig();
            Usage.SheetsPerTree = Settings.SheetsPerTree;
            Usage.Co2PerSheet = Settings.Co2PerSheet;
        }
        return Usage;
    };
    return Sources;
}

void TServiceReportItem::GetPrinterList(TBasePrinterList& List) {
    if (!Sources.GetPrinters) throw ESeriousError("The report has no printer source");
    Sources.GetPrinters(List);
}

void TServiceReportItem::QueryDetailed(const TBasePrinter& Printer, IReportWriter& Writer) {
    // A site-wide report ignores Printer. QuerySiteDetailed writes a section for every printer in
    // the site's history by itself.
    if (Site()) return QuerySiteDetailed(Writer);
    if (!Sources.GetHistory) throw ESeriousError("The report has no history source");
    TBaseHistoryList List;
    // a detailed section is never limited
    Sources.GetHistory(Printer.PrinterID(), -1, List, CustomDateFrom(), CustomDateTo());
    WriteDetailedSection(Printer, Writer, List);
}

void TServiceReportItem::QueryGrouped(const TBasePrinter& Printer, IReportWriter& Writer) {
    if (Site()) return QuerySiteGrouped(Printer, Writer);
    if (!Sources.GetGroupedUsage) throw ESeriousError("The report has no usage source");
    TGroupedUsageItemList List;
    // The grouped query is limited to GetRowsCount rows, unlike the detailed one.
    Sources.GetGroupedUsage(Printer.PrinterID(), GetRowsCount(), List, SortType(), ReportType(),
                            CustomDateFrom(), CustomDateTo());
    WriteGroupedSection(Printer, Writer, List);
}

TSiteRequest TServiceReportItem::SiteRequest(int32_t Rows) const {
    TSiteRequest Request;
    Request.Rows = Rows;
    Request.Type = ReportType();
    Request.Sort = SortType();
    Request.DateFrom = CustomDateFrom();
    Request.DateTo = CustomDateTo();
    return Request;
}

namespace {

std::string NoCentralStore(const std::string& ReportName) {
    return fmt::format("The report {} is site-wide but this service has no central store", ReportName);
}

}  // namespace

// One section per printer of the site, in the order the site's history gives them.
void TServiceReportItem::QuerySiteDetailed(IReportWriter& Writer) {
    // Rows stays empty both when the source is unset and when it returns nullopt, and both cases
    // give the same warning.
    std::optional<std::vector<TSiteHistoryRecord>> Rows;
    if (Sources.GetSiteHistory) Rows = Sources.GetSiteHistory(SiteRequest(-1));
    if (!Rows) throw EWarningError(NoCentralStore(ItemName()));
    std::vector<std::string> Printers;
    // Distinct printer names are collected in order of first appearance. For example, rows for A,
    // B, A give the sections A then B.
    for (const TSiteHistoryRecord& Row : *Rows)
        if (std::find(Printers.begin(), Printers.end(), Row.PrinterName) == Printers.end())
            Printers.push_back(Row.PrinterName);
    for (const std::string& Name : Printers) {
        TBaseHistoryList List;
        // Every section rescans all rows, so the work grows with printers times rows.
        for (const TSiteHistoryRecord& Row : *Rows) {
            if (Row.PrinterName != Name) continue;
            List.AddNew().SetRecord(THistoryRecord{
                Row.UserName, Row.CompName, Row.DocumentTitle, Row.PrintDate, Row.Cost, Row.ID, Row.PageCount,
                Row.Copies, Row.PageWidth, Row.PageHeight, Row.PrinterID, Row.Color, Row.Duplex});
        }
        // The section header is built from a printer with the AllPrinters ID, the site name and no
        // costs.
        WriteDetailedSection(TBasePrinter(TPrinterInfo{AllPrinters, Name, {}}), Writer, List);
    }
}

void TServiceReportItem::QuerySiteGrouped(const TBasePrinter& Section, IReportWriter& Writer) {
    std::optional<std::vector<TUsageRecord>> Rows;
    if (Sources.GetSiteGroupedUsage) Rows = Sources.GetSiteGroupedUsage(SiteRequest(GetRowsCount()));
    if (!Rows) throw EWarningError(NoCentralStore(ItemName()));
    TGroupedUsageItemList List;
    // The rows are moved out of Rows, which is a local and is not read again.
    for (TUsageRecord& Row : *Rows) List.AddNew().SetRecord(std::move(Row));
    WriteGroupedSection(Section, Writer, List);
}

std::vector<TQuotaStatusRecord> TServiceReportItem::QueryQuotaStatus() {
    if (!Sources.GetQuotaStatus) throw ESeriousError("The report has no quota source");
    return Sources.GetQuotaStatus();
}

TPaperUsage TServiceReportItem::QueryPaperUsage() {
    if (!Sources.GetPaperUsage) throw ESeriousError("The report has no paper source");
    return Sources.GetPaperUsage(PrinterID(), CustomDateFrom(), CustomDateTo());
}

void ListPrinters(TMonitoredPrinterList& Printers, TBasePrinterList& List) {
    // The list is cleared before the lock is taken. The copy of ID, name and costs happens under
    // the printer list's lock, so the list cannot change mid-copy.
    List.Clear();
    TLockGuard<TMonitoredPrinterList> Lock(Printers);
    for (int I = 0; I < Printers.Count(); ++I) {
        const TMonitoredPrinter& Printer = Printers[I];
        TPrinterInfo Info;
        Info.PrinterID = Printer.PrinterID();
        Info.PrinterName = Printer.PrinterName();
        Info.Costs = Printer.Costs();
        List.Add(std::make_unique<TBasePrinter>(Info));
    }
}

void LoadReports(TServiceReportItemList& List, const TReportDataSources& Sources) {
    // The database lock is taken first and is held while the list is rebuilt under its own lock.
    TLockGuard<TSQLiteDBEx> DbLock(*Database);
    Database->OpenQuery(
        "SELECT ID, NAME, CUSTOM_DATE_FROM, CUSTOM_DATE_TO, TYPE, PERIOD, UNGROUPED, SORT, ROWS, PRINTER_ID, "
        "CHART, SITE FROM REPORT ORDER BY NAME");
    TLockGuard<TServiceReportItemList> ListLock(List);
    List.Clear();
    while (Database->Next()) {
        auto Item = std::make_unique<TServiceReportItem>();
        Item->SetItemID(Database->GetFieldAsInt(0));
        Item->SetItemName(Database->GetFieldAsString(1));
        Item->SetCustomDateFrom(Database->GetFieldAsDate(2));
        Item->SetCustomDateTo(Database->GetFieldAsDate(3));
        Item->SetReportType(static_cast<TReportType>(Database->GetFieldAsInt(4)));
        Item->SetReportPeriod(static_cast<TReportPeriod>(Database->GetFieldAsInt(5)));
        Item->SetNotGrouped(Database->GetFieldAsBool(6));
        Item->SetSortType(static_cast<TSortType>(Database->GetFieldAsInt(7)));
        Item->SetRowsLimit(static_cast<TRowsLimit>(Database->GetFieldAsInt(8)));
        // A NULL PRINTER_ID means the report covers all printers.
        Item->SetPrinterID(Database->GetFieldIsNull(9) ? AllPrinters : Database->GetFieldAsInt(9));
        Item->SetChart(Database->GetFieldAsBool(10));
        Item->SetSite(Database->GetFieldAsBool(11));
        // Each item gets its own copy of the sources, so items share only what the lambdas
        // capture.
        Item->Sources = Sources;
        List.Add(std::move(Item));
    }
    Database->FreeQuery();
}

void FindReport(TServiceReportItemList& List, const TReportDataSources& Sources, int32_t ReportID,
                TServiceReportItem& Item) {
    // The definition is copied into the caller's item. The run then works on its own object, and
    // the list's lock is held only while copying.
    TLockGuard<TServiceReportItemList> Lock(List);
    for (int I = 0; I < List.Count(); ++I) {
        const TCommonReportItem& Found = List[I];
        if (Found.ItemID() != ReportID) continue;
        Item.SetItemID(Found.ItemID());
        Item.SetItemName(Found.ItemName());
        Item.SetPrinterID(Found.PrinterID());
        Item.SetReportType(Found.ReportType());
        Item.SetReportPeriod(Found.ReportPeriod());
        Item.SetNotGrouped(Found.NotGrouped());
        Item.SetSortType(Found.SortType());
        Item.SetRowsLimit(Found.RowsLimit());
        Item.SetChart(Found.Chart());
        Item.SetSite(Found.Site());
        // A custom period covers the report's own stored range; every other
        // period gets its dates from today.
        if (Found.ReportPeriod() == rpCustom) {
            Item.SetCustomDateFrom(Found.CustomDateFrom());
            Item.SetCustomDateTo(Found.CustomDateTo());
        }
        Item.Sources = Sources;
        // This runs after the period and the custom dates are set, because the dates it sets
        // depend on them.
        Item.UpdateDates();
        return;
    }
    throw EWarningError(fmt::sprintf("Report ID = %d was not found", ReportID));
}

// ---------------------------------------------------------------------------
// Targets

std::string ExpandDatePlaceholders(const std::string& Target, TDateTime Date) {
    // Month and weekday names come from the local-time tm and the locale. Numeric fields come from
    // DecodeDateTime.
    std::time_t T = DateTimeToUnix(Date);
    std::tm Tm{};
    localtime_r(&T, &Tm);
    TDateTimeFields F = DecodeDateTime(Date);
    const std::pair<const char*, std::string> Formats[] = {
        {"y", fmt::format("{:02d}", F.Year % 100)},
        {"yy", fmt::format("{:02d}", F.Year % 100)},
        {"yyyy", fmt::format("{:04d}", F.Year)},
        {"m", std::to_string(F.Month)},
        {"mm", fmt::format("{:02d}", F.Month)},
        {"mmm", LocaleTime("%b", Tm)},
        {"mmmm", LocaleTime("%B", Tm)},
        {"d", std::to_string(F.Day)},
        {"dd", fmt::format("{:02d}", F.Day)},
        {"ddd", LocaleTime("%a", Tm)},
        {"dddd", LocaleTime("%A", Tm)},
    };
    std::string Result = Target;
    // Each token is enclosed in both percent signs, so "%y%" never matches inside "%yy%", and the
    // order of Formats does not matter. For example, "r_%DD%.csv" on the 5th becomes "r_05.csv",
    // and "%d%" alone would give "5".
    for (const auto& [format, value] : Formats) {
        std::string Token = std::string("%") + format + "%";
        // The lowered copy is rebuilt on every pass because earlier replacements change the length
        // of Result.
        std::string Lower = LowerAscii(Result);
        std::string Out;
        size_t Pos = 0;
        // Matching uses the lowered copy, while the text between matches is copied from Result at
        // the same offsets. Scanning resumes after the token, so a replacement value is not
        // searched again in the same pass.
        for (size_t Hit; (Hit = Lower.find(Token, Pos)) != std::string::npos; Pos = Hit + Token.size())
            Out += Result.substr(Pos, Hit - Pos) + value;
        Out += Result.substr(Pos);
        Result = Out;
    }
    return Result;
}

std::string MailTempFolder() {
    const char* Env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. Folder is never empty here, so back() is valid.
    std::string Folder = Env && *Env ? Env : "/tmp";
    if (Folder.back() != '/') Folder += '/';
    return Folder;
}

// ---------------------------------------------------------------------------
// Schedules

void TServiceScheduleItem::Run() {
    try {
        RunOnce();
    } catch (const Exception& E) {
        // The event log says why a report did not come (the central store away, say).
        if (Logger)
            Logger->LogWarning(fmt::format("The schedule {} did not run: {}", ItemName(), E.Message()));
        // The exception is rethrown after logging. CheckDue therefore stops its pass, and a caller
        // of RunSchedule sees the error.
        throw;
    }
}

void TServiceScheduleItem::RunOnce() {
    if (!OnLoadReport) throw ESeriousError(fmt::sprintf("Schedule ID = %d has no report source", ItemID()));
    TServiceReportItem Report;
    // The report definition is copied into a local item, so the run does not touch the shared
    // list.
    OnLoadReport(ReportID(), Report);

    if (TargetType() == ttEMail) {
        std::string Folder = MailTempFolder();
        std::random_device Seed;
        std::mt19937 Random(Seed());
        std::uniform_int_distribution<int> Number(0, 65534);
        std::string Path;
        // Names are four hex digits (0000 to FFFE) plus the report type's extension. Only a name
        // clash (EEXIST) retries; any other open error throws at once. After 65,537 tries the loop
        // gives up.
        for (int Attempt = 0;; ++Attempt) {
            Path = Folder + fmt::format("{:04X}", Number(Random)) + "." + ReportTypeString();
            // Created exclusively and private: no other user can read or plant it.
            int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (Fd >= 0) {
                close(Fd);
                break;
            }
            if (errno != EEXIST || Attempt > 65535)
                throw EWarningError(fmt::format("Cannot create file \"{}\". {}", Path, std::strerror(errno)));
        }
        // The file is deleted if writing the report or queueing the mail throws.
        TFileRemover Remover(Path);
        WriteReportFile(Report, ReportFormat(), Path);

        // An unnamed schedule gets a fixed subject.
        std::string Subject = ItemName().empty() ? "Quorvel" : ItemName();
        // The body is three CR LF separated lines: the report's name, type and period.
        // SplitBodyLines turns them back into lines.
        std::string Body =
            Report.ItemName() + "\r\n" + Report.ReportTypeString() + "\r\n" + Report.ReportPeriodString();
        if (OnQueueMail)
            OnQueueMail(TargetData(), Subject, {Path}, Body);
        else if (Mailer)
            Mailer->QueueMessage(TargetData(), Subject, {Path}, Body);
        else
            throw ESeriousError("The mailer is not running");
        // From here the queued message owns the file; destroying it deletes its attachments.
        Remover.Release();  // the mailer deletes it once sent
    } else if (TargetType() == ttFile) {
        // The path's placeholders are expanded with the real clock, not NowFunc.
        WriteReportFile(Report, ReportFormat(), ExpandDatePlaceholders(TargetData(), Now()));
    }
}

TServiceScheduleItemList::TServiceScheduleItemList(bool RegisterTimer) {
    // The timer callback captures this, so the destructor must remove the entry before the list
    // goes away.
    if (RegisterTimer && TimerService) FTimerEntry = TimerService->AddEntry(this, 60, [this] { CheckDue(); });
}

TServiceScheduleItemList::~TServiceScheduleItemList() {
    if (FTimerEntry && TimerService) TimerService->RemoveEntry(FTimerEntry);
}

void TServiceScheduleItemList::CheckDue() {
    TLockGuard<TServiceScheduleItemList> Lock(*this);
    for (int I = 0; I < Count(); ++I) {
        TServiceScheduleItem& Schedule = Items(I);
        // The clock is read again for each schedule, so a slow run can make a later schedule due
        // within the same pass.
        TDateTime Current = NowFunc ? NowFunc() : Now();
        // A schedule runs only when Due is strictly earlier than now.
        if (!(Schedule.Due() < Current)) continue;
        // If Run throws, the next due time is neither computed nor stored. The schedule stays due
        // and is tried again on the next tick.
        Schedule.Run();
        // The next due time is counted from the current date, not from the old Due. A schedule
        // that was missed for several days therefore runs once, not once per missed day.
        Schedule.ComputeNextDue(DateOf(Current));
        // The new Due is written back so that a restart does not rerun the schedule. The list lock
        // is already held here, and the database lock is taken inside it.
        TLockGuard<TSQLiteDBEx> DbLock(*Database);
        Database->OpenQuery("UPDATE SCHEDULE SET DUE = ? WHERE ID = ?");
        Database->SetParamAsDateTime(1, Schedule.Due());
        Database->SetParamAsInt(2, Schedule.ItemID());
        Database->Exec();
        Database->FreeQuery();
    }
}

void TServiceScheduleItemList::RunSchedule(int32_t ScheduleID) {
    // The schedule runs under the list's lock, so it cannot overlap a CheckDue pass. Due is left
    // as it was.
    TLockGuard<TServiceScheduleItemList> Lock(*this);
    for (int I = 0; I < Count(); ++I)
        if (Items(I).ItemID() == ScheduleID) {
            Items(I).Run();
            return;
        }
    throw EWarningError(fmt::sprintf("Schedule ID = %d was not found", ScheduleID));
}

void LoadSchedules(TServiceScheduleItemList& List, const TLoadReportFunc& OnLoadReport) {
    TLockGuard<TServiceScheduleItemList> ListLock(List);
    TLockGuard<TSQLiteDBEx> DbLock(*Database);
    Database->OpenQuery(
        "SELECT ID, NAME, FREQUENCY, TYPE, FORMAT, TARGET, DUE, OFFSET, REPORT_ID FROM SCHEDULE ORDER BY "
        "NAME");
    // The list is cleared only after the query has opened. A failing query throws before the old
    // schedules are dropped.
    List.Clear();
    while (Database->Next()) {
        auto Item = std::make_unique<TServiceScheduleItem>();
        Item->SetItemID(Database->GetFieldAsInt(0));
        Item->SetItemName(Database->GetFieldAsString(1));
        Item->SetFrequency(static_cast<TScheduleFrequency>(Database->GetFieldAsInt(2)));
        Item->SetTargetType(static_cast<TScheduleTargetType>(Database->GetFieldAsInt(3)));
        Item->SetReportFormat(static_cast<TReportFormat>(Database->GetFieldAsInt(4)));
        Item->SetTargetData(Database->GetFieldAsString(5));
        Item->SetDue(Database->GetFieldAsDateTime(6));
        Item->SetOffset(static_cast<TDayOfWeek>(Database->GetFieldAsInt(7)));
        Item->SetReportID(Database->GetFieldAsInt(8));
        // Every schedule shares the same report loader.
        Item->OnLoadReport = OnLoadReport;
        List.Add(std::move(Item));
    }
    Database->FreeQuery();
}
