// Alert matching, the two evaluation paths and the three actions.
#include "Alerts.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

#include "CommonFormat.h"
#include "Database.h"
#include "Logger.h"
#include "Mailer.h"
#include "ProcessObjects.h"
#include "QueueSnapshot.h"

namespace {

// Blanks and control characters (codes up to 32) are trimmed.
std::string TrimControl(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

std::string UpperCase(const std::string& s) {
    std::string result;
    icu::UnicodeString::fromUTF8(s).toUpper().toUTF8String(result);
    return result;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// A whole number in 32 bits, surrounding blanks and a sign allowed.
bool ParseInt32(const std::string& text, int32_t& value) {
    std::string t = TrimControl(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size()) return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = static_cast<int32_t>(v);
    return true;
}

void LogTo(const TCoreAlertItemList* list, TLogMessageType type, const std::string& message) {
    if (list && list->OnLog) {
        list->OnLog(type, message);
        return;
    }
    if (!Logger) return;
    if (type == lmError)
        Logger->LogError(message);
    else
        Logger->Log(type, message);
}

std::string LongTimeText(TDateTime now) {
    std::time_t t = DateTimeToUnix(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof(buffer), "%H:%M:%S", &tm);
    return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<std::string> SplitAlertValue(const std::string& value) {
    std::vector<std::string> items;
    const size_t n = value.size();
    size_t p = 0;
    auto skipBlanks = [&] {
        while (p < n && static_cast<unsigned char>(value[p]) <= 32) ++p;
    };
    skipBlanks();
    while (p < n) {
        std::string item;
        if (value[p] == '"') {
            // to the closing quote; a doubled quote stands for one quote
            ++p;
            while (p < n) {
                if (value[p] == '"') {
                    if (p + 1 < n && value[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += value[p++];
            }
        } else {
            while (p<n&& static_cast<unsigned char>(value[p])> 32 && value[p] != ',') item += value[p++];
        }
        items.push_back(item);
        skipBlanks();
        if (p < n && value[p] == ',') {
            if (p + 1 == n) items.emplace_back();
            ++p;
            skipBlanks();
        }
    }
    return items;
}

bool TCoreAlertItem::AppliesToPrinter(int32_t printerID) const {
    return PrinterID() == AllPrinters || PrinterID() == printerID;
}

bool TCoreAlertItem::MatchesTitle(const std::string& title) const {
    std::string upperTitle = UpperCase(TrimControl(title));
    for (const auto& item : SplitAlertValue(AlertValueAsString())) {
        std::string word = UpperCase(TrimControl(item));
        if (!word.empty() && upperTitle.find(word) != std::string::npos) return true;
    }
    return false;
}

bool TCoreAlertItem::MatchesName(const std::string& name) const {
    std::string trimmed = TrimControl(name);
    for (const auto& item : SplitAlertValue(AlertValueAsString()))
        if (SameTextAscii(trimmed, TrimControl(item))) return true;
    return false;
}

bool TCoreAlertItem::MatchesNumber(int64_t number) const {
    int32_t threshold = 0;
    if (!ParseInt32(AlertValueAsString(), threshold)) {
        LogTo(FOwner, lmError, fmt::sprintf("Broken numeric alert encountered: %s", ItemName()));
        return false;
    }
    return number >= threshold;
}

void TCoreAlertItem::Fire(const TCommonAlertInfo& info) const {
    switch (AlertAction()) {
        case aaEmail: {
            TDateTime now = FOwner && FOwner->NowFunc ? FOwner->NowFunc() : Now();
            std::string body;
            body += "Alert name: " + ItemName() + "\r\n";
            body += "Alert type: " + AlertTypeAsString() + "\r\n";
            body += "Alert data: " + AlertValueAsString() + "\r\n";
            body += "\r\n";
            body += "Job details are as follows\r\n";
            body += "\r\n";
            body += "Printer name: " + info.PrinterName() + "\r\n";
            body += "Submitted by: " + info.UserName() + "\\" + info.CompName() + "\r\n";
            body += "Document title: " + info.DocTitle() + "\r\n";
            body += "Page count: " + std::to_string(info.PageCount()) + "\r\n";
            body += "\r\n";
            body += FormatDisplayDate(now) + " " + LongTimeText(now);
            std::string subject = "Quorvel alert for " + info.PrinterName();
            if (FOwner && FOwner->OnQueueMail)
                FOwner->OnQueueMail(AlertTarget(), subject, {}, body);
            else if (Mailer)
                Mailer->QueueMessage(AlertTarget(), subject, {}, body);
            break;
        }
        case aaExecApp: {
            std::string error;
            bool started = FOwner && FOwner->OnLaunch ? FOwner->OnLaunch(AlertTarget(), error)
                                                      : LaunchProgram(AlertTarget(), error);
            if (!started)
                LogTo(FOwner, lmWarning,
                      fmt::sprintf("Alert failed to launch \"%s\": %s", AlertTarget(), error));
            break;
        }
        case aaCancelJob: {
            auto* printer = reinterpret_cast<ISpoolerPrinter*>(info.PrinterHandle());
            std::string error;
            if (!printer) {
                error = "the printer is not open";
            } else {
                try {
                    printer->SetJob(info.JobId(), JOB_CONTROL_DELETE);
                } catch (const ESpoolerError& e) {
                    error = e.Text().empty() ? e.Message() : e.Text();
                }
            }
            if (!error.empty())
                LogTo(FOwner, lmWarning,
                      fmt::sprintf("Alert failed to cancel job ID %u: %s", info.JobId(), error));
            break;
        }
    }
}

// ---------------------------------------------------------------------------

TCoreAlertItemList::TCoreAlertItemList() = default;

bool TCoreAlertItemList::IsAlerted(uint64_t key) const {
    for (uint64_t k : FAlertedJobs)
        if (k == key) return true;
    return false;
}

void TCoreAlertItemList::AddAlerted(uint64_t key) { FAlertedJobs.push_back(key); }

size_t TCoreAlertItemList::AlertedCount() const { return FAlertedJobs.size(); }

void LoadAlerts(TCoreAlertItemList& list) {
    TLockGuard<TSQLiteDBEx> dbLock(*Database);
    Database->OpenQuery("SELECT ID, NAME, TYPE, VALUE, ACTION, TARGET, PRINTER_ID FROM ALERT ORDER BY NAME");
    TLockGuard<TCoreAlertItemList> listLock(list);
    list.Clear();
    while (Database->Next()) {
        auto item = std::make_unique<TCoreAlertItem>(&list);
        item->SetItemID(Database->GetFieldAsInt(0));
        item->SetItemName(Database->GetFieldAsString(1));
        item->SetAlertType(static_cast<TAlertType>(Database->GetFieldAsInt(2)));
        item->SetAlertValue(Database->GetFieldAsString(3));
        item->SetAlertAction(static_cast<TAlertAction>(Database->GetFieldAsInt(4)));
        item->SetAlertTarget(Database->GetFieldAsString(5));
        item->SetPrinterID(Database->GetFieldIsNull(6) ? AllPrinters : Database->GetFieldAsInt(6));
        list.Add(std::move(item));
    }
    Database->FreeQuery();
}

void EvaluateJobAlerts(TCoreAlertItemList& list, ISpoolerPrinter& printer, const TPrinterInfo& record,
                       int64_t rowID) {
    // The database lock is taken before the list's (the monitoring thread
    // already holds it; taking it again is re-entrant).
    TLockGuard<TSQLiteDBEx> dbLock(*Database);
    TLockGuard<TCoreAlertItemList> listLock(list);
    if (list.Empty() || list.IsAlerted(static_cast<uint64_t>(rowID))) return;

    Database->OpenQuery(
        "SELECT JOB_ID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME,\n"
        "PAGE_COUNT, PAGE_TOTAL, PAGE_COPIES\n"
        "FROM JOB\n"
        "WHERE ROWID = " +
        std::to_string(rowID));
    if (!Database->Next()) {
        Database->FreeQuery();
        return;
    }
    TCommonAlertInfo info;
    info.SetControlInfo(reinterpret_cast<uintptr_t>(&printer),
                        static_cast<uint32_t>(Database->GetFieldAsInt64(0)));
    info.SetUserName(Database->GetFieldAsString(1));
    info.SetCompName(Database->GetFieldAsString(2));
    info.SetDocTitle(Database->GetFieldAsString(3));
    info.SetPrinterName(record.PrinterName);
    int64_t pages = std::max(Database->GetFieldAsInt64(4), Database->GetFieldAsInt64(5));
    if (!Database->GetFieldIsNull(6)) pages *= Database->GetFieldAsInt64(6);
    info.SetPageCount(static_cast<int32_t>(std::clamp<int64_t>(pages, INT32_MIN, INT32_MAX)));
    Database->FreeQuery();

    for (int i = 0; i < list.Count(); ++i) {
        TCoreAlertItem& alert = list[i];
        if (!alert.AppliesToPrinter(record.PrinterID)) continue;
        bool matches = false;
        switch (alert.AlertType()) {
            case atTitleText:
                matches = alert.MatchesTitle(info.DocTitle());
                break;
            case atPageCount:
                matches = alert.MatchesNumber(info.PageCount());
                break;
            case atSpecUser:
                matches = alert.MatchesName(info.UserName());
                break;
            case atSpecComp:
                matches = alert.MatchesName(info.CompName());
                break;
            case atQueueTime:
                break;  // the queue-time path only
        }
        if (matches) {
            // The job counts as alerted even when the action fails.
            list.AddAlerted(static_cast<uint64_t>(rowID));
            alert.Fire(info);
            break;
        }
    }
}

void EvaluateQueueAlerts(TCoreAlertItemList& list, ISpoolerPrinter& printer, const TPrinterInfo& record) {
    auto isQueueAlert = [&](const TCoreAlertItem& a) {
        return a.AlertType() == atQueueTime && a.AppliesToPrinter(record.PrinterID);
    };
    {
        TLockGuard<TCoreAlertItemList> listLock(list);
        bool any = false;
        for (int i = 0; i < list.Count() && !any; ++i) any = isQueueAlert(list[i]);
        if (!any) return;
    }
    TCoreQueueSnapshot snapshot(record.PrinterID, &printer);
    snapshot.Refresh();
    if (snapshot.Empty()) return;

    // The database lock comes first, as on every other path to the list: an
    // action or a broken value writes an event row while the list is locked,
    // and a monitoring thread holding the database may be waiting for the list.
    std::unique_lock<TSQLiteDBEx> dbLock;
    if (Database) dbLock = std::unique_lock<TSQLiteDBEx>(*Database);
    TLockGuard<TCoreAlertItemList> listLock(list);
    TDateTime now = list.NowFunc ? list.NowFunc() : Now();
    for (int i = 0; i < list.Count(); ++i) {
        TCoreAlertItem& alert = list[i];
        if (!isQueueAlert(alert)) continue;
        for (int j = 0; j < snapshot.Count(); ++j) {
            const TCoreQueueSnapshotItem& job = snapshot.Items(j);
            uint64_t key = QueueAlertKey(record.PrinterID, job.JobID());
            if (list.IsAlerted(key)) continue;
            auto seconds = static_cast<int64_t>(std::floor((now - job.Submitted()) * SecsPerDay + 1e-6));
            if (!alert.MatchesNumber(seconds)) continue;
            TCommonAlertInfo info;
            info.SetControlInfo(reinterpret_cast<uintptr_t>(&printer), job.JobID());
            info.SetPrinterName(record.PrinterName);
            info.SetPageCount(static_cast<int32_t>(job.TotalPages()));
            info.SetUserName(job.UserName());
            info.SetCompName(job.CompName());
            info.SetDocTitle(job.DocumentTitle());
            list.AddAlerted(key);
            alert.Fire(info);
        }
    }
}

// ---------------------------------------------------------------------------

bool LaunchProgram(const std::string& commandLine, std::string& error) {
    // Everything the children need is prepared before fork: after it only
    // async-signal-safe calls are made.
    std::string shell = "/bin/sh", dashC = "-c", command = commandLine;
    char* argv[] = {shell.data(), dashC.data(), command.data(), nullptr};

    int report[2];  // the grandchild writes errno here when exec fails
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    pid_t child = fork();
    if (child < 0) {
        error = std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        // The intermediate child starts the program and ends at once, so the
        // program is adopted and reaped by init: it never stays a zombie of ours.
        setsid();
        pid_t grandchild = fork();
        if (grandchild < 0) {
            int e = errno;
            (void)!write(report[1], &e, sizeof(e));
            _exit(1);
        }
        if (grandchild == 0) {
            // no handles of the service go to the program, and none of the
            // service's signal settings (it blocks SIGTERM on every thread and
            // ignores SIGPIPE)
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            struct sigaction defaultAction {};
            defaultAction.sa_handler = SIG_DFL;
            sigaction(SIGPIPE, &defaultAction, nullptr);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execv(argv[0], argv);
            int e = errno;
            (void)!write(report[1], &e, sizeof(e));
            _exit(127);
        }
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int childErrno = 0;
    ssize_t n;
    while ((n = read(report[0], &childErrno, sizeof(childErrno))) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof(childErrno))) {
        error = std::strerror(childErrno);
        return false;
    }
    return true;
}
