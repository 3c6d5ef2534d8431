/*
 * Runs each request of a service session on one worker thread and hands its outcome back to the
 * interface thread. Submit queues a job that pairs the work with an optional promise. WorkerLoop
 * takes the jobs in order, runs each against the shared client and gets back a delivery function.
 * Deliver runs that function through a queued call on the session's thread or, when answers come
 * before return, directly inside Submit. Call and StatusCall wrap a command so the worker sends it
 * and reads the reply, and the delivery shows refusals and read errors and calls Done.
 * FOutstanding counts jobs submitted but not yet delivered and drives BusyChanged; only the
 * interface thread touches it.
 */
#include "ServerSession.h"

#include <QPointer>
#include <future>
#include <sstream>

#include "CommonRecordIO.h"
#include "CommonSettings.h"
#include "Messages.h"
#include "UsageModel.h"

namespace {

// Copied into each session when it is made, so changing it affects only sessions constructed
// afterwards.
bool AnswerBeforeReturnSetting = false;

// The first day the service's date filter takes: a range from it has no lower end.
constexpr TDateTime FirstDay = 1;

}  // namespace

// Held by shared pointer in the queue; when Result is set the worker fulfils the promise Submit
// blocks on instead of posting the delivery.
struct TServerSession::TJob {
    TWork Work;
    // Set when the caller waits for the result instead of the event loop.
    std::unique_ptr<std::promise<std::function<void()>>> Result;
};

void TServerSession::SetAnswerBeforeReturn(bool Value) { AnswerBeforeReturnSetting = Value; }

TServerSession::TServerSession(const TOptions& Options, QObject* Parent)
    : QObject(Parent),
      FOptions(Options),
      FClient(std::make_unique<TCommClient>(Options.DefaultPort)),
      FAnswerBeforeReturn(AnswerBeforeReturnSetting) {
    FClient->SetPassword(Options.Password);
    FClient->SetConnectTimeoutMs(Options.ConnectTimeoutMs);
    FClient->SetIdleTimeoutMs(Options.IdleTimeoutMs);
    FClient->SetMaxReplyBytes(Options.MaxReplyBytes);
    FClient->SetMaxInflatedBytes(Options.MaxInflatedBytes);
    // Started in the body, so every member and the client's settings are in place before
    // WorkerLoop first touches them.
    FWorker = std::thread([this] { WorkerLoop(); });
}

TServerSession::~TServerSession() {
    {
        std::lock_guard Lock(FMutex);
        // Set under the lock so the worker's wait predicate sees it; the worker then returns
        // without running the jobs still queued.
        FStopping = true;
    }
    // A request under way ends now instead of at its time-out.
    FClient->Abort();
    FWake.notify_all();
    // Joined before the members are destroyed, since the worker uses the client, the mutex and the
    // queue.
    FWorker.join();
}

void TServerSession::Submit(TWork Work) {
    auto Job = std::make_shared<TJob>();
    Job->Work = std::move(Work);
    std::future<std::function<void()>> Result;
    if (FAnswerBeforeReturn) {
        Job->Result = std::make_unique<std::promise<std::function<void()>>>();
        Result = Job->Result->get_future();
    }
    // The first outstanding job makes the session busy; the matching decrement is in Deliver,
    // which every job reaches, even one skipped after a failure.
    if (FOutstanding++ == 0) emit BusyChanged(true);
    {
        std::lock_guard Lock(FMutex);
        FJobs.push_back(Job);
    }
    FWake.notify_one();
    // Blocks the calling thread until the worker has run this job and every job queued before it,
    // then delivers here, so Done has run by the time Submit returns.
    if (Result.valid()) Deliver(Result.get());
}

void TServerSession::WorkerLoop() {
    for (;;) {
        std::shared_ptr<TJob> Job;
        bool Dropped;
        {
            std::unique_lock Lock(FMutex);
            FWake.wait(Lock, [this] { return FStopping || !FJobs.empty(); });
            if (FStopping) return;
            Job = FJobs.front();
            FJobs.pop_front();
            // Read under the same lock as the pop: after a failure, each later job is not run,
            // only delivered as a no-op.
            Dropped = FWorkerFailed;
        }
        // Starts as a no-op so a skipped job still produces a delivery, which keeps FOutstanding
        // in step.
        std::function<void()> Delivery = [] {};
        if (!Dropped) {
            try {
                // Any exception that leaves the work fails the session. Call and RunReport catch
                // their reading errors themselves, so what reaches here is what they let through,
                // such as a throwing ExecRequest or Connect.
                Delivery = Job->Work(*FClient);
            } catch (const std::exception& Error) {
                {
                    std::lock_guard Lock(FMutex);
                    FWorkerFailed = true;
                }
                // Failure runs later on the interface thread, where it sets FFailed and calls the
                // connection-error handler.
                Delivery = [this, Message = std::string(Error.what())] { Failure(Message); };
            }
        }
        if (Job->Result) {
            // Wakes the thread blocked in Submit, which runs the delivery itself.
            Job->Result->set_value(std::move(Delivery));
        } else {
            // Dropped with the session when it goes first.
            QMetaObject::invokeMethod(
                this, [this, Delivery] { Deliver(Delivery); }, Qt::QueuedConnection);
        }
    }
}

void TServerSession::Deliver(const std::function<void()>& Delivery) {
    // Not busy while the records are put in place: a dialog the caller
    // opens then must not hold the pane's timer; BusyChanged(false) comes
    // after them, so that the pane's state is brought up to date.
    const QPointer<TServerSession> Self(this);
    --FOutstanding;
    // ESilentAbort ends the delivery without a message; any other exception is shown in an error
    // box, and the busy update below still runs.
    try {
        Delivery();
    } catch (const ESilentAbort&) {
    } catch (const std::exception& Error) {
        ShowErrorBox(Error.what());
    }
    // If Done submits a follow-up call, FOutstanding goes from 1 to 0 above. Submit then raises it
    // back to 1 and emits BusyChanged(true), so this check sends no BusyChanged(false) until that
    // call is delivered.
    if (Self && FOutstanding == 0) emit BusyChanged(false);
}

namespace {

// The arguments of a request: the record, written by walking its table.
template <class TRecord, size_t N>
TArgsWriter Args(const TRecordFields<TRecord, N>& Fields, TRecord Record) {
    // Fields is captured by reference, so the table must outlive the writer, which runs later on
    // the worker; the record is copied, so the caller's value may change or go once the call
    // returns.
    return [&Fields, Record](TCommandWriter& Writer) { WriteFields(Writer, Fields, Record); };
}

// A definition sent to the service: its request fields in their request order.
template <class TRecord, size_t N>
TArgsWriter RequestArgs(const TRecordFields<TRecord, N>& Fields, TRecord Record) {
    // Same capture rules as Args; only the fields written differ, through WriteRequestFields.
    return [&Fields, Record](TCommandWriter& Writer) { WriteRequestFields(Writer, Fields, Record); };
}

}  // namespace

void TServerSession::Failure(const std::string& Message) {
    // FFailed makes the handler run at most once per session, and from here on Connected() reports
    // false.
    if (FFailed) return;
    FFailed = true;
    if (FConnectionError) FConnectionError(Message);
}

template <class T>
void TServerSession::Call(TXMLCommand Command, TArgsWriter WriteArgs,
                          std::function<void(TCommandReader&, T&)> Read, TDone<T> Done) {
    Submit([=, this](TCommClient& Client) -> std::function<void()> {
        // A transport failure throws out of here and out of this work, ending the session; a
        // refusal does not throw and is handled below.
        ExecRequest(Client, Command, WriteArgs);
        TCommandReader& Reader = Client.Reader();
        const bool Accepted = Reader.Status();
        const std::string Refusal = Accepted ? "" : Reader.StatusMessage();
        // Shared rather than held by value, so the delivery stays copyable when WorkerLoop copies
        // it into the queued call; Done then moves the records out.
        auto Records = std::make_shared<T>();
        std::string ReadError;
        try {
            // Read runs even on a refused reply, and whatever it filled before throwing is kept
            // and still passed to Done.
            Read(Reader, *Records);
        } catch (const std::exception& Error) {
            ReadError = Error.what();
        }
        // Order on the interface thread: the refusal box first, then Done, then any read error.
        // For a refused StatusCall the user has seen the text before Done(false) runs.
        return [=] {
            if (!Accepted) ShowErrorBox(Refusal);
            if (Done) Done(std::move(*Records));
            if (!ReadError.empty()) ShowErrorBox(ReadError);
        };
    });
}

void TServerSession::StatusCall(TXMLCommand Command, TArgsWriter WriteArgs, TStatusDone Done) {
    // The reply's status is the record itself: Done gets true when accepted, and false after the
    // refusal box when refused.
    Call<bool>(
        Command, std::move(WriteArgs),
        [](TCommandReader& Reader, bool& Accepted) { Accepted = Reader.Status(); }, std::move(Done));
}

void TServerSession::Connect(const std::string& HostText, std::function<void()> Done) {
    Submit([=, this](TCommClient& Client) -> std::function<void()> {
        // A failed connect throws, so the session fails and FConnected stays false; compression is
        // switched on only once the connection is made.
        Client.Connect(HostText);
        Client.SetUseCompression(true);
        return [this, Done] {
            // Set on the interface thread, where Connected() reads it; it never goes back to
            // false, and FFailed covers a later failure.
            FConnected = true;
            if (Done) Done();
        };
    });
}

void TServerSession::ServiceVersion(TDone<std::string> Done) {
    Call<std::string>(
        XmlGetRunTimeInfo, {},
        [](TCommandReader& Reader, std::string& Version) { Version = ReadServiceVersion(Reader); },
        std::move(Done));
}

void TServerSession::Settings(TDone<TServiceConfig> Done) {
    Call<TServiceConfig>(XmlGetSettings, {}, ReadServiceSettings, std::move(Done));
}

void TServerSession::SetSettings(const TServiceConfig& Config, TStatusDone Done) {
    StatusCall(
        XmlSetSettings,
        [Config](TCommandWriter& Writer) {
            // Both parts go into the one request, the base settings first and the newer ones after
            // them.
            WriteSettingsRequest(Writer, Config);
            WriteNewerSettingsRequest(Writer, Config);
        },
        std::move(Done));
}

void TServerSession::Printers(TDone<TPrinterRecords> Done) {
    Call<TPrinterRecords>(XmlEnumMonPrinters, {}, ReadPrinterItems, std::move(Done));
}

void TServerSession::SystemPrinters(TDone<std::vector<std::string>> Done) {
    Call<std::vector<std::string>>(XmlEnumSysPrinters, {}, ReadSystemPrinterNames, std::move(Done));
}

void TServerSession::AddPrinter(const std::string& Name, TStatusDone Done) {
    StatusCall(XmlAddPrinter, Args(AddPrinterRequestFields, TAddPrinterRequest{Name}), std::move(Done));
}

void TServerSession::DeletePrinter(int32_t PrinterID, TStatusDone Done) {
    StatusCall(XmlDelPrinter, Args(PrinterRequestFields, TPrinterRequest{PrinterID}), std::move(Done));
}

void TServerSession::PausePrinter(int32_t PrinterID, TDone<bool> Done) {
    Call<bool>(
        XmlPausePrinter, Args(PrinterRequestFields, TPrinterRequest{PrinterID}),
        [](TCommandReader& Reader, bool& Paused) { Paused = ReadPausedFlag(Reader); }, std::move(Done));
}

void TServerSession::PurgeQueue(int32_t PrinterID, TStatusDone Done) {
    StatusCall(XmlPurgeQueue, Args(PrinterRequestFields, TPrinterRequest{PrinterID}), std::move(Done));
}

void TServerSession::SetCosts(int32_t PrinterID, const TCosts& Costs, TStatusDone Done) {
    const TChargingRequest Request{TPrinterRequest{PrinterID}, Costs};
    StatusCall(
        XmlSetChargingOptions, [Request](TCommandWriter& Writer) { WriteChargingRequest(Writer, Request); },
        std::move(Done));
}

void TServerSession::Queue(int32_t PrinterID, TDone<TQueueRecords> Done) {
    Call<TQueueRecords>(XmlGetQueue, Args(PrinterRequestFields, TPrinterRequest{PrinterID}), ReadQueueItems,
                        std::move(Done));
}

// For example, JobID 3000000000 goes out as -1294967296, the same 32 bits.
void TServerSession::JobCommand(TXMLCommand Command, int32_t PrinterID, uint32_t JobID, TStatusDone Done) {
    // The identifier travels as its 32-bit pattern.
    StatusCall(Command, Args(JobRequestFields, TJobRequest{PrinterID, static_cast<int32_t>(JobID)}),
               std::move(Done));
}

void TServerSession::History(int32_t PrinterID, int32_t Rows, TDateTime From, TDateTime To,
                             TDone<THistoryRecords> Done) {
    Call<THistoryRecords>(XmlSelHistory,
                          Args(HistoryRequestFields, THistoryRequest{PrinterID, Rows, From, To}),
                          ReadHistoryItems, std::move(Done));
}

void TServerSession::GroupedUsage(int32_t PrinterID, int32_t Rows, uint8_t Kind, uint8_t Sort, TDateTime From,
                                  TDateTime To, TDone<TUsageRecords> Done) {
    Call<TUsageRecords>(XmlSelGroupedUsage,
                        Args(UsageRequestFields, TUsageRequest{PrinterID, Rows, Kind, Sort, From, To}),
                        ReadUsageItems, std::move(Done));
}

void TServerSession::JobsUpTo(int32_t PrinterID, TDateTime Date, TDone<int64_t> Done) {
    // Groups by users and sorts by pages from FirstDay up to Date; ReadUsageJobCount reduces the
    // reply to a single count.
    const TUsageRequest Request{PrinterID, -1, ukUsers, stPages, FirstDay, Date};
    Call<int64_t>(XmlSelGroupedUsage, Args(UsageRequestFields, Request), ReadUsageJobCount, std::move(Done));
}

void TServerSession::DeleteHistoryEntry(int32_t ID, TStatusDone Done) {
    StatusCall(XmlDelHistoryEntry, Args(ItemRequestFields, TItemRequest{ID}), std::move(Done));
}

void TServerSession::CleanupDatabase(int32_t PrinterID, TDateTime Date, TStatusDone Done) {
    StatusCall(XmlCleanupDatabase, Args(CleanupRequestFields, TCleanupRequest{PrinterID, Date}),
               std::move(Done));
}

void TServerSession::Reports(TDone<TReportRecords> Done) {
    Call<TReportRecords>(XmlGetReports, {}, ReadReportItems, std::move(Done));
}

void TServerSession::ReportNames(TDone<TReportNames> Done) {
    Call<TReportNames>(XmlGetReports, {}, ReadReportNames, std::move(Done));
}

void TServerSession::AddReport(const TConsoleReportItem& Report, TStatusDone Done) {
    StatusCall(XmlAddReport, RequestArgs(ReportFields, Report.Record()), std::move(Done));
}

void TServerSession::EditReport(const TConsoleReportItem& Report, TStatusDone Done) {
    StatusCall(XmlModReport, RequestArgs(ReportFields, Report.Record()), std::move(Done));
}

void TServerSession::DeleteReport(int32_t ID, TStatusDone Done) {
    StatusCall(XmlDelReport, Args(ItemRequestFields, TItemRequest{ID}), std::move(Done));
}

// Ask captures Client and Refusals by reference, so the returned queries must be dropped before
// either goes. Ask returns the reader even after a refusal, so each reader function sees the
// refused reply.
TReportQueries ReportQueries(TCommClient& Client, std::vector<std::string>& Refusals) {
    const auto Ask = [&Client, &Refusals](TXMLCommand Command,
                                          const TArgsWriter& WriteArgs) -> TCommandReader& {
        ExecRequest(Client, Command, WriteArgs);
        TCommandReader& Reader = Client.Reader();
        if (!Reader.Status()) Refusals.push_back(Reader.StatusMessage());
        return Reader;
    };
    TReportQueries Queries;
    Queries.GetPrinters = [Ask](TBasePrinterList& List) {
        ReadReportPrinters(Ask(XmlEnumMonPrinters, {}), List);
    };
    Queries.GetHistory = [Ask](int32_t PrinterID, TBaseHistoryList& List, TDateTime From, TDateTime To) {
        ReadReportHistory(
            Ask(XmlSelHistory, Args(HistoryRequestFields, THistoryRequest{PrinterID, -1, From, To})), List);
    };
    Queries.GetGroupedUsage = [Ask](int32_t PrinterID, int32_t Rows, uint8_t Type, uint8_t Sort,
                                    TGroupedUsageItemList& List, TDateTime From, TDateTime To) {
        ReadReportUsage(Ask(XmlSelGroupedUsage,
                            Args(UsageRequestFields, TUsageRequest{PrinterID, Rows, Type, Sort, From, To})),
                        List);
    };
    Queries.GetQuotaStatus = [Ask] {
        TCommandReader& Reader = Ask(XmlGetQuotaStatus, {});
        // The status is checked again so a refused quota query yields an empty list instead of
        // reading the refusal; its text is still in Refusals.
        return Reader.Status() ? ReadRecords(Reader, QuotaStatusFields) : std::vector<TQuotaStatusRecord>{};
    };
    return Queries;
}

void TServerSession::RunReport(const TConsoleReportItem& Report, TReportFormat Format,
                               TDone<std::string> Done) {
    // Copied so the worker runs on its own item: the caller's report may change or go meanwhile,
    // and the copy's Queries can be set without touching it.
    auto Item = std::make_shared<TConsoleReportItem>(Report);
    Submit([=](TCommClient& Client) -> std::function<void()> {
        // A refusal does not end the report: its text is shown with the outcome.
        auto Refusals = std::make_shared<std::vector<std::string>>();
        Item->Queries = ReportQueries(Client, *Refusals);
        std::ostringstream Text;
        std::string Error;
        try {
            Item->Execute(Format, Text);
        } catch (const std::exception& Failure) {
            // A lost connection ends the session; anything else ends the report only.
            if (!Client.Connected()) throw;
            Error = Failure.what();
            // An exception with no text would leave Error empty, which the delivery reads as
            // success, and it would call Done.
            if (Error.empty()) Error = "The report failed";
        }
        // Drops the queries before returning, since they refer to Client and to the refusal list
        // by reference.
        Item->Queries = {};
        return [Refusals, Error, Report = Text.str(), Done] {
            // Refusals are shown first; the report still goes to Done when no exception ended it.
            for (const std::string& Message : *Refusals) ShowErrorBox(Message);
            if (!Error.empty())
                ShowErrorBox(Error);
            else if (Done)
                Done(Report);
        };
    });
}

void TServerSession::Alerts(TDone<TAlertRecords> Done) {
    Call<TAlertRecords>(XmlGetAlerts, {}, ReadAlertItems, std::move(Done));
}

void TServerSession::AddAlert(const TConsoleAlertItem& Alert, TStatusDone Done) {
    StatusCall(XmlAddAlert, RequestArgs(AlertFields, Alert.Record()), std::move(Done));
}

void TServerSession::EditAlert(const TConsoleAlertItem& Alert, TStatusDone Done) {
    StatusCall(XmlModAlert, RequestArgs(AlertFields, Alert.Record()), std::move(Done));
}

void TServerSession::DeleteAlert(int32_t ID, TStatusDone Done) {
    StatusCall(XmlDelAlert, Args(ItemRequestFields, TItemRequest{ID}), std::move(Done));
}

void TServerSession::Schedules(TDone<TScheduleRecords> Done) {
    Call<TScheduleRecords>(XmlGetSchedules, {}, ReadScheduleItems, std::move(Done));
}

void TServerSession::AddSchedule(const TConsoleScheduleItem& Schedule, TStatusDone Done) {
    StatusCall(XmlAddSchedule, RequestArgs(ScheduleFields, Schedule.Record()), std::move(Done));
}

void TServerSession::EditSchedule(const TConsoleScheduleItem& Schedule, TStatusDone Done) {
    StatusCall(XmlModSchedule, RequestArgs(ScheduleFields, Schedule.Record()), std::move(Done));
}

void TServerSession::DeleteSchedule(int32_t ID, TStatusDone Done) {
    StatusCall(XmlDelSchedule, Args(ItemRequestFields, TItemRequest{ID}), std::move(Done));
}

void TServerSession::RunSchedule(int32_t ID, TStatusDone Done) {
    StatusCall(XmlRunSchedule, Args(ItemRequestFields, TItemRequest{ID}), std::move(Done));
}

void TServerSession::EventLog(TDone<TEventRecords> Done) {
    Call<TEventRecords>(XmlGetEventLog, {}, ReadEventItems, std::move(Done));
}

void TServerSession::ClearEventLog(TStatusDone Done) { StatusCall(XmlClearEventLog, {}, std::move(Done)); }

void TServerSession::Quotas(TDone<TQuotaRecords> Done) {
    Call<TQuotaRecords>(XmlGetQuotas, {}, ReadQuotaItems, std::move(Done));
}

void TServerSession::AddQuota(const TQuotaRecord& Quota, TStatusDone Done) {
    StatusCall(XmlAddQuota, Args(QuotaFields, Quota), std::move(Done));
}

void TServerSession::EditQuota(const TQuotaRecord& Quota, TStatusDone Done) {
    StatusCall(XmlModQuota, Args(QuotaFields, Quota), std::move(Done));
}

void TServerSession::DeleteQuota(int32_t ID, TStatusDone Done) {
    StatusCall(XmlDelQuota, Args(ItemRequestFields, TItemRequest{ID}), std::move(Done));
}

void TServerSession::QuotaUsage(const std::string& User, TDone<TQuotaUsage> Done) {
    Call<TQuotaUsage>(XmlGetQuotaUsage, Args(QuotaUserRequestFields, TQuotaUserRequest{User, 0, 0}),
                      ReadQuotaUsage, std::move(Done));
}

void TServerSession::Accounts(TDone<TAccountRecords> Done) {
    Call<TAccountRecords>(XmlGetAccounts, {}, ReadAccountItems, std::move(Done));
}

void TServerSession::SetAccount(const TAccountRecord& Account, TStatusDone Done) {
    StatusCall(XmlSetAccount, RequestArgs(AccountFields, Account), std::move(Done));
}

void TServerSession::Ledger(const std::string& User, TDateTime From, TDateTime To,
                            TDone<TLedgerRecords> Done) {
    Call<TLedgerRecords>(XmlGetLedger, Args(QuotaUserRequestFields, TQuotaUserRequest{User, From, To}),
                         ReadLedgerItems, std::move(Done));
}

void TServerSession::AdjustBalance(const TAdjustRequest& Adjustment, TStatusDone Done) {
    StatusCall(XmlAdjustBalance, Args(AdjustRequestFields, Adjustment), std::move(Done));
}

void TServerSession::PrinterGates(TDone<TPrinterGates> Done) {
    Call<TPrinterGates>(XmlGetPrinterGates, {}, ReadPrinterGates, std::move(Done));
}

void TServerSession::SetPrinterGate(const TPrinterGateRecord& Gate, TStatusDone Done) {
    StatusCall(XmlSetPrinterGate, Args(PrinterGateFields, Gate), std::move(Done));
}

void TServerSession::CentralStatus(TDone<TCentralStatusRecord> Done) {
    Call<TCentralStatusRecord>(XmlGetCentralStatus, {}, ReadCentralStatus, std::move(Done));
}

void TServerSession::SiteHistory(const TSiteRequest& Request, TDone<TSiteHistoryRecords> Done) {
    Call<TSiteHistoryRecords>(XmlSelSiteHistory, Args(SiteRequestFields, Request), ReadSiteHistory,
                              std::move(Done));
}

void TServerSession::SiteUsage(const TSiteRequest& Request, TDone<TSiteUsageRecords> Done) {
    Call<TSiteUsageRecords>(XmlSelSiteGroupedUsage, Args(SiteRequestFields, Request), ReadSiteUsage,
                            std::move(Done));
}

void TServerSession::SiteBalances(TDone<TSiteBalanceRecords> Done) {
    Call<TSiteBalanceRecords>(XmlGetSiteBalances, {}, ReadSiteBalances, std::move(Done));
}

void TServerSession::QuotaStatus(TDone<TQuotaStatusRecords> Done) {
    Call<TQuotaStatusRecords>(XmlGetQuotaStatus, {}, ReadQuotaStatusItems, std::move(Done));
}

void TServerSession::UsageSeries(const TUsageSeriesRequest& Request, TDone<TUsageSeries> Done) {
    Call<TUsageSeries>(XmlGetUsageSeries, Args(UsageSeriesRequestFields, Request), ReadUsageSeries,
                       std::move(Done));
}
