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
std::string TrimControl(const std::string& S) {
    // B stops at the first byte above 32 and E never passes B, so a text of blanks only gives an
    // empty string. Bytes of 128 and up, including all UTF-8 multi-byte sequences, are kept.
    size_t B = 0, E = S.size();
    while (B < E && static_cast<unsigned char>(S[B]) <= 32) ++B;
    while (E > B && static_cast<unsigned char>(S[E - 1]) <= 32) --E;
    return S.substr(B, E - B);
}

std::string UpperCase(const std::string& S) {
    std::string Result;
    // Unicode upper-casing through ICU; the result can be longer than the input (ß becomes SS),
    // and title and word both pass through it before the substring search.
    icu::UnicodeString::fromUTF8(S).toUpper().toUTF8String(Result);
    return Result;
}

// Only ASCII letters are folded and every other byte must be equal, so "A" matches "a" but "É"
// does not match "é".
bool SameTextAscii(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I) {
        char X = A[I], Y = B[I];
        if (X >= 'a' && X <= 'z') X = static_cast<char>(X - 32);
        if (Y >= 'a' && Y <= 'z') Y = static_cast<char>(Y - 32);
        if (X != Y) return false;
    }
    return true;
}

// A whole number in 32 bits, surrounding blanks and a sign allowed.
bool ParseInt32(const std::string& Text, int32_t& Value) {
    std::string T = TrimControl(Text);
    size_t I = 0;
    bool Negative = false;
    if (I < T.size() && (T[I] == '+' || T[I] == '-')) Negative = T[I++] == '-';
    if (I == T.size()) return false;
    int64_t V = 0;
    for (; I < T.size(); ++I) {
        if (T[I] < '0' || T[I] > '9') return false;
        V = V * 10 + (T[I] - '0');
        // The cap at 2^31 stops V from growing on long digit strings while still admitting
        // "-2147483648". "2147483648" passes the loop but is refused once the sign is applied.
        if (V > 2147483648LL) return false;
    }
    if (Negative) V = -V;
    if (V > INT32_MAX || V < INT32_MIN) return false;
    Value = static_cast<int32_t>(V);
    return true;
}

void LogTo(const TServiceAlertItemList* List, TLogMessageType Type, const std::string& Message) {
    // The list's OnLog callback takes precedence over the global Logger; with neither, the message
    // is dropped.
    if (List && List->OnLog) {
        List->OnLog(Type, Message);
        return;
    }
    if (!Logger) return;
    if (Type == lmError)
        Logger->LogError(Message);
    else
        Logger->Log(Type, Message);
}

std::string LongTimeText(TDateTime Now) {
    std::time_t T = DateTimeToUnix(Now);
    std::tm Tm{};
    localtime_r(&T, &Tm);
    char Buffer[64];
    std::strftime(Buffer, sizeof(Buffer), "%H:%M:%S", &Tm);
    return Buffer;
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<std::string> SplitAlertValue(const std::string& Value) {
    // For example, `"a, b",c ,` gives "a, b", "c" and a final empty item. `x y` gives "x" and "y",
    // since blanks end an unquoted item just as commas do.
    std::vector<std::string> Items;
    const size_t N = Value.size();
    size_t P = 0;
    auto SkipBlanks = [&] {
        while (P < N && static_cast<unsigned char>(Value[P]) <= 32) ++P;
    };
    SkipBlanks();
    while (P < N) {
        std::string Item;
        if (Value[P] == '"') {
            // to the closing quote; a doubled quote stands for one quote
            ++P;
            while (P < N) {
                if (Value[P] == '"') {
                    if (P + 1 < N && Value[P + 1] == '"') {
                        Item += '"';
                        P += 2;
                        continue;
                    }
                    ++P;
                    break;
                }
                Item += Value[P++];
            }
        } else {
            while (P<N&& static_cast<unsigned char>(Value[P])> 32 && Value[P] != ',') Item += Value[P++];
        }
        // Text right after a closing quote is not joined to it: `"a"b` gives "a" and then a new
        // item "b".
        Items.push_back(Item);
        SkipBlanks();
        if (P < N && Value[P] == ',') {
            // A comma at the very end adds the empty item that the loop would not produce, since
            // the loop stops at N.
            if (P + 1 == N) Items.emplace_back();
            ++P;
            SkipBlanks();
        }
    }
    return Items;
}

bool TServiceAlertItem::AppliesToPrinter(int32_t OtherID) const {
    // AllPrinters acts as a wildcard covering every printer.
    return PrinterID() == AllPrinters || PrinterID() == OtherID;
}

bool TServiceAlertItem::MatchesTitle(const std::string& Title) const {
    // A match is any item that is a case-insensitive substring of the trimmed title. Empty items,
    // such as those from a trailing comma, are skipped so they cannot match every title.
    std::string UpperTitle = UpperCase(TrimControl(Title));
    for (const auto& Item : SplitAlertValue(AlertValueAsString())) {
        std::string Word = UpperCase(TrimControl(Item));
        if (!Word.empty() && UpperTitle.find(Word) != std::string::npos) return true;
    }
    return false;
}

bool TServiceAlertItem::MatchesName(const std::string& Name) const {
    // Names must equal one whole item after trimming: "bob" matches the item " BOB " but not
    // "bobby".
    std::string Trimmed = TrimControl(Name);
    for (const auto& Item : SplitAlertValue(AlertValueAsString()))
        if (SameTextAscii(Trimmed, TrimControl(Item))) return true;
    return false;
}

bool TServiceAlertItem::MatchesNumber(int64_t Number) const {
    int32_t Threshold = 0;
    // The whole value is the threshold and is not split into items. A value such as "10, 20" fails
    // to parse and is logged as broken on every check.
    if (!ParseInt32(AlertValueAsString(), Threshold)) {
        LogTo(FOwner, lmError, fmt::sprintf("Broken numeric alert encountered: %s", ItemName()));
        return false;
    }
    // Reaching the threshold is enough: a value of "10" matches 10 pages or 10 seconds and more.
    return Number >= Threshold;
}

void TServiceAlertItem::Fire(const TCommonAlertInfo& Info) const {
    switch (AlertAction()) {
        case aaEmail: {
            // The owner's NowFunc, when set, replaces the clock for the time stamped at the end of
            // the mail.
            TDateTime Current = FOwner && FOwner->NowFunc ? FOwner->NowFunc() : Now();
            std::string Body;
            Body += "Alert name: " + ItemName() + "\r\n";
            Body += "Alert type: " + AlertTypeAsString() + "\r\n";
            Body += "Alert data: " + AlertValueAsString() + "\r\n";
            Body += "\r\n";
            Body += "Job details are as follows\r\n";
            Body += "\r\n";
            Body += "Printer name: " + Info.PrinterName() + "\r\n";
            Body += "Submitted by: " + Info.UserName() + "\\" + Info.CompName() + "\r\n";
            Body += "Document title: " + Info.DocTitle() + "\r\n";
            Body += "Page count: " + std::to_string(Info.PageCount()) + "\r\n";
            Body += "\r\n";
            Body += FormatDisplayDate(Current) + " " + LongTimeText(Current);
            std::string Subject = "Quorvel alert for " + Info.PrinterName();
            // The mail goes to the owner's OnQueueMail callback first, otherwise to the global
            // Mailer. With neither, no mail is queued and nothing is logged.
            if (FOwner && FOwner->OnQueueMail)
                FOwner->OnQueueMail(AlertTarget(), Subject, {}, Body);
            else if (Mailer)
                Mailer->QueueMessage(AlertTarget(), Subject, {}, Body);
            break;
        }
        case aaExecApp: {
            std::string Error;
            bool Started = FOwner && FOwner->OnLaunch ? FOwner->OnLaunch(AlertTarget(), Error)
                                                      : LaunchProgram(AlertTarget(), Error);
            if (!Started)
                LogTo(FOwner, lmWarning,
                      fmt::sprintf("Alert failed to launch \"%s\": %s", AlertTarget(), Error));
            break;
        }
        case aaCancelJob: {
            // The handle is the printer address the evaluation paths store with SetControlInfo. A
            // null handle is logged as a printer that is not open.
            auto* Printer = reinterpret_cast<ISpoolerPrinter*>(Info.PrinterHandle());
            std::string Error;
            if (!Printer) {
                Error = "the printer is not open";
            } else {
                try {
                    Printer->SetJob(Info.JobId(), JOB_CONTROL_DELETE);
                } catch (const ESpoolerError& E) {
                    Error = E.Text().empty() ? E.Message() : E.Text();
                }
            }
            if (!Error.empty())
                LogTo(FOwner, lmWarning,
                      fmt::sprintf("Alert failed to cancel job ID %u: %s", Info.JobId(), Error));
            break;
        }
    }
}

// ---------------------------------------------------------------------------

TServiceAlertItemList::TServiceAlertItemList() = default;

// Linear scan. AddAlerted does not check for duplicates, so callers test IsAlerted first. Job rows
// (keyed by row ID) and queue jobs (keyed by QueueAlertKey) share this one set.
bool TServiceAlertItemList::IsAlerted(uint64_t Key) const {
    for (uint64_t K : FAlertedJobs)
        if (K == Key) return true;
    return false;
}

void TServiceAlertItemList::AddAlerted(uint64_t Key) { FAlertedJobs.push_back(Key); }

size_t TServiceAlertItemList::AlertedCount() const { return FAlertedJobs.size(); }

void LoadAlerts(TServiceAlertItemList& List) {
    // The database lock is taken before the list's, in the same order the evaluation paths use.
    TLockGuard<TSQLiteDBEx> DbLock(*Database);
    // Alerts load in name order. The job path tries them in that order, so this order decides
    // which single alert fires for a job.
    Database->OpenQuery("SELECT ID, NAME, TYPE, VALUE, ACTION, TARGET, PRINTER_ID FROM ALERT ORDER BY NAME");
    TLockGuard<TServiceAlertItemList> ListLock(List);
    List.Clear();
    while (Database->Next()) {
        auto Item = std::make_unique<TServiceAlertItem>(&List);
        Item->SetItemID(Database->GetFieldAsInt(0));
        Item->SetItemName(Database->GetFieldAsString(1));
        Item->SetAlertType(static_cast<TAlertType>(Database->GetFieldAsInt(2)));
        Item->SetAlertValue(Database->GetFieldAsString(3));
        Item->SetAlertAction(static_cast<TAlertAction>(Database->GetFieldAsInt(4)));
        Item->SetAlertTarget(Database->GetFieldAsString(5));
        Item->SetPrinterID(Database->GetFieldIsNull(6) ? AllPrinters : Database->GetFieldAsInt(6));
        List.Add(std::move(Item));
    }
    Database->FreeQuery();
}

void EvaluateJobAlerts(TServiceAlertItemList& List, ISpoolerPrinter& Printer, const TPrinterInfo& Record,
                       int64_t RowID) {
    // The database lock is taken before the list's (the monitoring thread
    // already holds it; taking it again is re-entrant).
    TLockGuard<TSQLiteDBEx> DbLock(*Database);
    TLockGuard<TServiceAlertItemList> ListLock(List);
    // A job row already alerted is not evaluated again, so each row fires at most one job alert.
    if (List.Empty() || List.IsAlerted(static_cast<uint64_t>(RowID))) return;

    Database->OpenQuery(
        "SELECT JOB_ID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME,\n"
        "PAGE_COUNT, PAGE_TOTAL, PAGE_COPIES\n"
        "FROM JOB\n"
        "WHERE ROWID = " +
        std::to_string(RowID));
    if (!Database->Next()) {
        Database->FreeQuery();
        return;
    }
    TCommonAlertInfo Info;
    Info.SetControlInfo(reinterpret_cast<uintptr_t>(&Printer),
                        static_cast<uint32_t>(Database->GetFieldAsInt64(0)));
    Info.SetUserName(Database->GetFieldAsString(1));
    Info.SetCompName(Database->GetFieldAsString(2));
    Info.SetDocTitle(Database->GetFieldAsString(3));
    Info.SetPrinterName(Record.PrinterName);
    // Pages are the larger of the two page counts, times the copies when given; for example,
    // counts 3 and 5 with 2 copies give 10. The product is then clamped into 32 bits.
    int64_t Pages = std::max(Database->GetFieldAsInt64(4), Database->GetFieldAsInt64(5));
    if (!Database->GetFieldIsNull(6)) Pages *= Database->GetFieldAsInt64(6);
    Info.SetPageCount(static_cast<int32_t>(std::clamp<int64_t>(Pages, INT32_MIN, INT32_MAX)));
    Database->FreeQuery();

    // Alerts are tried in list order, and the first match fires and ends the loop.
    for (int I = 0; I < List.Count(); ++I) {
        TServiceAlertItem& Alert = List[I];
        if (!Alert.AppliesToPrinter(Record.PrinterID)) continue;
        bool Matches = false;
        switch (Alert.AlertType()) {
            case atTitleText:
                Matches = Alert.MatchesTitle(Info.DocTitle());
                break;
            case atPageCount:
                Matches = Alert.MatchesNumber(Info.PageCount());
                break;
            case atSpecUser:
                Matches = Alert.MatchesName(Info.UserName());
                break;
            case atSpecComp:
                Matches = Alert.MatchesName(Info.CompName());
                break;
            case atQueueTime:
                break;  // the queue-time path only
        }
        if (Matches) {
            // The job counts as alerted even when the action fails.
            List.AddAlerted(static_cast<uint64_t>(RowID));
            Alert.Fire(Info);
            break;
        }
    }
}

void EvaluateQueueAlerts(TServiceAlertItemList& List, ISpoolerPrinter& Printer, const TPrinterInfo& Record) {
    auto IsQueueAlert = [&](const TServiceAlertItem& A) {
        return A.AlertType() == atQueueTime && A.AppliesToPrinter(Record.PrinterID);
    };
    {
        TLockGuard<TServiceAlertItemList> ListLock(List);
        bool Any = false;
        // A first pass under the list lock alone skips the spooler snapshot when no queue-time
        // alert covers this printer. That lock is released before Refresh runs.
        for (int I = 0; I < List.Count() && !Any; ++I) Any = IsQueueAlert(List[I]);
        if (!Any) return;
    }
    TQueueSnapshot Snapshot(Record.PrinterID, &Printer);
    Snapshot.Refresh();
    if (Snapshot.Empty()) return;

    // The database lock comes first, as on every other path to the list: an
    // action or a broken value writes an event row while the list is locked,
    // and a monitoring thread holding the database may be waiting for the list.
    std::unique_lock<TSQLiteDBEx> DbLock;
    if (Database) DbLock = std::unique_lock<TSQLiteDBEx>(*Database);
    TLockGuard<TServiceAlertItemList> ListLock(List);
    TDateTime Current = List.NowFunc ? List.NowFunc() : Now();
    for (int I = 0; I < List.Count(); ++I) {
        TServiceAlertItem& Alert = List[I];
        // The list may have changed since the first pass, so each alert is tested again.
        if (!IsQueueAlert(Alert)) continue;
        for (int J = 0; J < Snapshot.Count(); ++J) {
            const TQueueSnapshotItem& Job = Snapshot.Items(J);
            // The key pairs printer and job. Once any queue alert fires for a job, no other queue
            // alert fires for it, while different jobs can each fire.
            uint64_t Key = QueueAlertKey(Record.PrinterID, Job.JobID());
            if (List.IsAlerted(Key)) continue;
            // Age in whole seconds. The 1e-6 absorbs rounding in the day fraction, so an age
            // computed as 29.9999999 s counts as 30, not 29.
            auto Seconds = static_cast<int64_t>(std::floor((Current - Job.Submitted()) * SecsPerDay + 1e-6));
            if (!Alert.MatchesNumber(Seconds)) continue;
            TCommonAlertInfo Info;
            Info.SetControlInfo(reinterpret_cast<uintptr_t>(&Printer), Job.JobID());
            Info.SetPrinterName(Record.PrinterName);
            Info.SetPageCount(static_cast<int32_t>(Job.TotalPages()));
            Info.SetUserName(Job.UserName());
            Info.SetCompName(Job.CompName());
            Info.SetDocTitle(Job.DocumentTitle());
            List.AddAlerted(Key);
            Alert.Fire(Info);
        }
    }
}

// ---------------------------------------------------------------------------

bool LaunchProgram(const std::string& CommandLine, std::string& Error) {
    // Everything the children need is prepared before fork: after it only
    // async-signal-safe calls are made.
    std::string Shell = "/bin/sh", DashC = "-c", Command = CommandLine;
    // The shell runs the text, so pipes and quoting in the target work. A true result only means
    // /bin/sh started, not that the command succeeded.
    char* Argv[] = {Shell.data(), DashC.data(), Command.data(), nullptr};

    int Report[2];  // the grandchild writes errno here when exec fails
    // O_CLOEXEC closes the write end in the grandchild on a successful exec, so the parent then
    // reads end of file. Only a failed fork or exec writes an errno.
    if (pipe2(Report, O_CLOEXEC) != 0) {
        Error = std::strerror(errno);
        return false;
    }
    pid_t Child = fork();
    if (Child < 0) {
        Error = std::strerror(errno);
        close(Report[0]);
        close(Report[1]);
        return false;
    }
    if (Child == 0) {
        // The intermediate child starts the program and ends at once, so the
        // program is adopted and reaped by init: it never stays a zombie of ours.
        setsid();
        pid_t Grandchild = fork();
        if (Grandchild < 0) {
            int E = errno;
            (void)!write(Report[1], &E, sizeof(E));
            _exit(1);
        }
        if (Grandchild == 0) {
            // no handles of the service go to the program, and none of the
            // service's signal settings (it blocks SIGTERM on every thread and
            // ignores SIGPIPE)
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            struct sigaction DefaultAction {};
            DefaultAction.sa_handler = SIG_DFL;
            sigaction(SIGPIPE, &DefaultAction, nullptr);
            sigset_t None;
            sigemptyset(&None);
            sigprocmask(SIG_SETMASK, &None, nullptr);
            execv(Argv[0], Argv);
            int E = errno;
            (void)!write(Report[1], &E, sizeof(E));
            _exit(127);
        }
        _exit(0);
    }
    // The parent's copy of the write end must be closed, or the read below would never see end of
    // file.
    close(Report[1]);
    int Status = 0;
    // Reaps only the intermediate child, which exits at once. Its exit status is not consulted;
    // the pipe decides the result.
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    int ChildErrno = 0;
    ssize_t N;
    // Blocks until the grandchild either execs (end of file, so N is 0) or reports an errno (N is
    // the size of an int).
    while ((N = read(Report[0], &ChildErrno, sizeof(ChildErrno))) < 0 && errno == EINTR) {
    }
    close(Report[0]);
    if (N == static_cast<ssize_t>(sizeof(ChildErrno))) {
        Error = std::strerror(ChildErrno);
        return false;
    }
    return true;
}
