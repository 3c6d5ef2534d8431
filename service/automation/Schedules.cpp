// Schedules: loading, the once-a-minute due check, running a schedule into a
// mail attachment or a file; the service-side report item and its data.
#include "Schedules.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "Database.h"
#include "HistoryQueries.h"
#include "Mailer.h"
#include "MonitoredPrinters.h"
#include "ProcessObjects.h"

namespace {

std::string LowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// strftime with the LC_TIME of the process's environment (LANG / LC_*).
std::string LocaleTime(const char* format, const std::tm& tm) {
    locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!locale) locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    char buffer[128] = {};
    size_t n = locale ? strftime_l(buffer, sizeof(buffer), format, &tm, locale)
                      : std::strftime(buffer, sizeof(buffer), format, &tm);
    if (locale) freelocale(locale);
    return std::string(buffer, n);
}

// Removes a file on scope exit unless released.
class TFileRemover {
public:
    explicit TFileRemover(std::string path) : FPath(std::move(path)) {}
    ~TFileRemover() {
        if (!FPath.empty()) {
            std::error_code ec;
            std::filesystem::remove(FPath, ec);
        }
    }
    void Release() { FPath.clear(); }

private:
    std::string FPath;
};

// Generates the report into the file, replacing its content.
void WriteReportFile(TCoreReportItem& report, TReportFormat format, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        throw EWarningError(fmt::format("Cannot create file \"{}\". {}", path, std::strerror(errno)));
    report.Execute(format, out);
    out.flush();
    if (!out) throw EWarningError(fmt::format("Cannot write file \"{}\". {}", path, std::strerror(errno)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Report item

TReportDataSources ServiceReportSources(TCorePrinterList& printers) {
    TReportDataSources sources;
    sources.GetPrinters = [&printers](TBasePrinterList& list) { ListPrinters(printers, list); };
    sources.GetHistory = [](int32_t printerID, int32_t rows, TBaseHistoryList& list, TDateTime from,
                            TDateTime to) { SelectHistory(printerID, rows, from, to, list); };
    sources.GetGroupedUsage = [](int32_t printerID, int32_t rows, TGroupedUsageItemList& list,
                                 TSortType sortType, TReportType reportType, TDateTime from, TDateTime to) {
        SelectGroupedUsage(printerID, rows, from, to, reportType, sortType, list);
    };
    return sources;
}

void TCoreReportItem::GetPrinterList(TBasePrinterList& list) {
    if (!Sources.GetPrinters) throw ESeriousError("The report has no printer source");
    Sources.GetPrinters(list);
}

void TCoreReportItem::QueryDetailed(const TBasePrinter& printer, IReportWriter& writer) {
    if (!Sources.GetHistory) throw ESeriousError("The report has no history source");
    TBaseHistoryList list;
    // a detailed section is never limited
    Sources.GetHistory(printer.PrinterID(), -1, list, CustomDateFrom(), CustomDateTo());
    WriteDetailedSection(printer, writer, list);
}

void TCoreReportItem::QueryGrouped(const TBasePrinter& printer, IReportWriter& writer) {
    if (!Sources.GetGroupedUsage) throw ESeriousError("The report has no usage source");
    TGroupedUsageItemList list;
    Sources.GetGroupedUsage(printer.PrinterID(), GetRowsCount(), list, SortType(), ReportType(),
                            CustomDateFrom(), CustomDateTo());
    WriteGroupedSection(printer, writer, list);
}

void ListPrinters(TCorePrinterList& printers, TBasePrinterList& list) {
    list.Clear();
    TLockGuard<TCorePrinterList> lock(printers);
    for (int i = 0; i < printers.Count(); ++i) {
        const TCorePrinter& printer = printers[i];
        TPrinterInfo info;
        info.PrinterID = printer.PrinterID();
        info.PrinterName = printer.PrinterName();
        info.Costs = printer.Costs();
        list.Add(std::make_unique<TBasePrinter>(info));
    }
}

void LoadReports(TCoreReportItemList& list, const TReportDataSources& sources) {
    TLockGuard<TSQLiteDBEx> dbLock(*Database);
    Database->OpenQuery(
        "SELECT ID, NAME, CUSTOM_DATE_FROM, CUSTOM_DATE_TO, TYPE, PERIOD, UNGROUPED, SORT, ROWS, PRINTER_ID "
        "FROM "
        "REPORT ORDER BY NAME");
    TLockGuard<TCoreReportItemList> listLock(list);
    list.Clear();
    while (Database->Next()) {
        auto item = std::make_unique<TCoreReportItem>();
        item->SetItemID(Database->GetFieldAsInt(0));
        item->SetItemName(Database->GetFieldAsString(1));
        item->SetCustomDateFrom(Database->GetFieldAsDate(2));
        item->SetCustomDateTo(Database->GetFieldAsDate(3));
        item->SetReportType(static_cast<TReportType>(Database->GetFieldAsInt(4)));
        item->SetReportPeriod(static_cast<TReportPeriod>(Database->GetFieldAsInt(5)));
        item->SetNotGrouped(Database->GetFieldAsBool(6));
        item->SetSortType(static_cast<TSortType>(Database->GetFieldAsInt(7)));
        item->SetRowsLimit(static_cast<TRowsLimit>(Database->GetFieldAsInt(8)));
        item->SetPrinterID(Database->GetFieldIsNull(9) ? AllPrinters : Database->GetFieldAsInt(9));
        item->Sources = sources;
        list.Add(std::move(item));
    }
    Database->FreeQuery();
}

void FindReport(TCoreReportItemList& list, const TReportDataSources& sources, int32_t reportID,
                TCoreReportItem& item) {
    TLockGuard<TCoreReportItemList> lock(list);
    for (int i = 0; i < list.Count(); ++i) {
        const TCommonReportItem& found = list[i];
        if (found.ItemID() != reportID) continue;
        item.SetItemID(found.ItemID());
        item.SetItemName(found.ItemName());
        item.SetPrinterID(found.PrinterID());
        item.SetReportType(found.ReportType());
        item.SetReportPeriod(found.ReportPeriod());
        item.SetNotGrouped(found.NotGrouped());
        item.SetSortType(found.SortType());
        item.SetRowsLimit(found.RowsLimit());
        // A custom period covers the report's own stored range; every other
        // period gets its dates from today.
        if (found.ReportPeriod() == rpCustom) {
            item.SetCustomDateFrom(found.CustomDateFrom());
            item.SetCustomDateTo(found.CustomDateTo());
        }
        item.Sources = sources;
        item.UpdateDates();
        return;
    }
    throw EWarningError(fmt::sprintf("Report ID = %d was not found", reportID));
}

// ---------------------------------------------------------------------------
// Targets

std::string ExpandDatePlaceholders(const std::string& target, TDateTime date) {
    std::time_t t = DateTimeToUnix(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    TDateTimeFields f = DecodeDateTime(date);
    const std::pair<const char*, std::string> formats[] = {
        {"y", fmt::format("{:02d}", f.Year % 100)},
        {"yy", fmt::format("{:02d}", f.Year % 100)},
        {"yyyy", fmt::format("{:04d}", f.Year)},
        {"m", std::to_string(f.Month)},
        {"mm", fmt::format("{:02d}", f.Month)},
        {"mmm", LocaleTime("%b", tm)},
        {"mmmm", LocaleTime("%B", tm)},
        {"d", std::to_string(f.Day)},
        {"dd", fmt::format("{:02d}", f.Day)},
        {"ddd", LocaleTime("%a", tm)},
        {"dddd", LocaleTime("%A", tm)},
    };
    std::string result = target;
    for (const auto& [format, value] : formats) {
        std::string token = std::string("%") + format + "%";
        std::string lower = LowerAscii(result);
        std::string out;
        size_t pos = 0;
        for (size_t hit; (hit = lower.find(token, pos)) != std::string::npos; pos = hit + token.size())
            out += result.substr(pos, hit - pos) + value;
        out += result.substr(pos);
        result = out;
    }
    return result;
}

std::string MailTempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string folder = env && *env ? env : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

// ---------------------------------------------------------------------------
// Schedules

void TCoreScheduleItem::Run() {
    if (!OnLoadReport) throw ESeriousError(fmt::sprintf("Schedule ID = %d has no report source", ItemID()));
    TCoreReportItem report;
    OnLoadReport(ReportID(), report);

    if (TargetType() == ttEMail) {
        std::string folder = MailTempFolder();
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<int> number(0, 65534);
        std::string path;
        for (int attempt = 0;; ++attempt) {
            path = folder + fmt::format("{:04X}", number(random)) + "." + ReportTypeString();
            // Created exclusively and private: no other user can read or plant it.
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                close(fd);
                break;
            }
            if (errno != EEXIST || attempt > 65535)
                throw EWarningError(fmt::format("Cannot create file \"{}\". {}", path, std::strerror(errno)));
        }
        TFileRemover remover(path);
        WriteReportFile(report, ReportFormat(), path);

        std::string subject = ItemName().empty() ? "Quorvel" : ItemName();
        std::string body =
            report.ItemName() + "\r\n" + report.ReportTypeString() + "\r\n" + report.ReportPeriodString();
        if (OnQueueMail)
            OnQueueMail(TargetData(), subject, {path}, body);
        else if (Mailer)
            Mailer->QueueMessage(TargetData(), subject, {path}, body);
        else
            throw ESeriousError("The mailer is not running");
        remover.Release();  // the mailer deletes it once sent
    } else if (TargetType() == ttFile) {
        WriteReportFile(report, ReportFormat(), ExpandDatePlaceholders(TargetData(), Now()));
    }
}

TCoreScheduleItemList::TCoreScheduleItemList(bool registerTimer) {
    if (registerTimer && TimerService) FTimerEntry = TimerService->AddEntry(this, 60, [this] { CheckDue(); });
}

TCoreScheduleItemList::~TCoreScheduleItemList() {
    if (FTimerEntry && TimerService) TimerService->RemoveEntry(FTimerEntry);
}

void TCoreScheduleItemList::CheckDue() {
    TLockGuard<TCoreScheduleItemList> lock(*this);
    for (int i = 0; i < Count(); ++i) {
        TCoreScheduleItem& schedule = Items(i);
        TDateTime now = NowFunc ? NowFunc() : Now();
        if (!(schedule.Due() < now)) continue;
        schedule.Run();
        schedule.ComputeNextDue(DateOf(now));
        TLockGuard<TSQLiteDBEx> dbLock(*Database);
        Database->OpenQuery("UPDATE SCHEDULE SET DUE = ? WHERE ID = ?");
        Database->SetParamAsDateTime(1, schedule.Due());
        Database->SetParamAsInt(2, schedule.ItemID());
        Database->Exec();
        Database->FreeQuery();
    }
}

void TCoreScheduleItemList::RunSchedule(int32_t scheduleID) {
    TLockGuard<TCoreScheduleItemList> lock(*this);
    for (int i = 0; i < Count(); ++i)
        if (Items(i).ItemID() == scheduleID) {
            Items(i).Run();
            return;
        }
    throw EWarningError(fmt::sprintf("Schedule ID = %d was not found", scheduleID));
}

void LoadSchedules(TCoreScheduleItemList& list, const TLoadReportFunc& onLoadReport) {
    TLockGuard<TCoreScheduleItemList> listLock(list);
    TLockGuard<TSQLiteDBEx> dbLock(*Database);
    Database->OpenQuery(
        "SELECT ID, NAME, FREQUENCY, TYPE, FORMAT, TARGET, DUE, OFFSET, REPORT_ID FROM SCHEDULE ORDER BY "
        "NAME");
    list.Clear();
    while (Database->Next()) {
        auto item = std::make_unique<TCoreScheduleItem>();
        item->SetItemID(Database->GetFieldAsInt(0));
        item->SetItemName(Database->GetFieldAsString(1));
        item->SetFrequency(static_cast<TScheduleFrequency>(Database->GetFieldAsInt(2)));
        item->SetTargetType(static_cast<TScheduleTargetType>(Database->GetFieldAsInt(3)));
        item->SetReportFormat(static_cast<TReportFormat>(Database->GetFieldAsInt(4)));
        item->SetTargetData(Database->GetFieldAsString(5));
        item->SetDue(Database->GetFieldAsDateTime(6));
        item->SetOffset(static_cast<TDayOfWeek>(Database->GetFieldAsInt(7)));
        item->SetReportID(Database->GetFieldAsInt(8));
        item->OnLoadReport = onLoadReport;
        list.Add(std::move(item));
    }
    Database->FreeQuery();
}
