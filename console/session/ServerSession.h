#pragma once
// A pane's session with its service: the only console code that talks to a
// service. It owns the connection and a worker thread; each call is queued,
// sent in the order asked for, its reply read into records on the worker,
// and the records handed to the caller's function on the interface thread.
// While a call is outstanding the session is busy. A transport failure ends
// the session: the calls queued after it are dropped and the connection-error
// function gets the client's text once. Destroying the session drops the
// connection at once and joins the worker; replies not yet delivered are
// dropped with it.
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client.h"
#include "ReplyReaders.h"

class TServerSession : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        uint16_t DefaultPort = DefaultServicePort;
        std::string Password;
        int ConnectTimeoutMs = TCommHttpClient::DefaultConnectTimeoutMs;
        int IdleTimeoutMs = TCommHttpClient::DefaultIdleTimeoutMs;
        size_t MaxReplyBytes = TCommHttpClient::DefaultMaxReplyBytes;
        size_t MaxInflatedBytes = TCommHttpClient::DefaultMaxInflatedBytes;
    };
    using TConnectionError = std::function<void(const std::string& Message)>;
    template <class T>
    using TDone = std::function<void(T)>;
    // The reply's status: false when the service refused (its text has been shown).
    using TStatusDone = std::function<void(bool Accepted)>;

    explicit TServerSession(const TOptions& Options, QObject* Parent = nullptr);
    ~TServerSession() override;
    TServerSession(const TServerSession&) = delete;
    TServerSession& operator=(const TServerSession&) = delete;

    // Calls answered before they return (the worker still sends them), for
    // the window tests that drive a pane step by step. Applies to sessions
    // made afterwards.
    static void SetAnswerBeforeReturn(bool Value);

    void SetOnConnectionError(TConnectionError Handler) { FConnectionError = std::move(Handler); }
    // A call is outstanding.
    bool Busy() const { return FOutstanding > 0; }
    // Connected, and no transport failure since.
    bool Connected() const { return FConnected && !FFailed; }
    bool Failed() const { return FFailed; }

    // Connects and switches the connection to compressed requests.
    void Connect(const std::string& HostText, std::function<void()> Done);
    void ServiceVersion(TDone<std::string> Done);
    void Settings(TDone<TServiceConfig> Done);
    void SetSettings(const TServiceConfig& Config, TStatusDone Done);
    void Printers(TDone<TPrinterRecords> Done);
    void SystemPrinters(TDone<std::vector<std::string>> Done);
    void AddPrinter(const std::string& Name, TStatusDone Done);
    void DeletePrinter(int32_t PrinterID, TStatusDone Done);
    // The printer's queue paused or resumed; Done gets the state now.
    void PausePrinter(int32_t PrinterID, TDone<bool> Done);
    void PurgeQueue(int32_t PrinterID, TStatusDone Done);
    void SetCosts(int32_t PrinterID, const TCosts& Costs, TStatusDone Done);
    void Queue(int32_t PrinterID, TDone<TQueueRecords> Done);
    // XmlJobPause, XmlJobResume, XmlJobRestart or XmlJobCancel.
    void JobCommand(TXMLCommand Command, int32_t PrinterID, uint32_t JobID, TStatusDone Done);
    void History(int32_t PrinterID, int32_t Rows, TDateTime From, TDateTime To, TDone<THistoryRecords> Done);
    void GroupedUsage(int32_t PrinterID, int32_t Rows, uint8_t Kind, uint8_t Sort, TDateTime From,
                      TDateTime To, TDone<TUsageRecords> Done);
    // The jobs the users' usage counts from the first day up to Date.
    void JobsUpTo(int32_t PrinterID, TDateTime Date, TDone<int64_t> Done);
    void DeleteHistoryEntry(int32_t ID, TStatusDone Done);
    void CleanupDatabase(int32_t PrinterID, TDateTime Date, TStatusDone Done);

    // The report, alert and schedule definitions; the add and edit requests
    // carry the whole definition, the others its identifier.
    void Reports(TDone<TReportRecords> Done);
    // The reports' names and identifiers only.
    void ReportNames(TDone<TReportNames> Done);
    void AddReport(const TConsoleReportItem& Report, TStatusDone Done);
    void EditReport(const TConsoleReportItem& Report, TStatusDone Done);
    void DeleteReport(int32_t ID, TStatusDone Done);
    // Runs the report on the worker with this connection; Done gets the
    // report's text. A failure is shown and Done is not called.
    void RunReport(const TConsoleReportItem& Report, TReportFormat Format, TDone<std::string> Done);
    void Alerts(TDone<TAlertRecords> Done);
    void AddAlert(const TConsoleAlertItem& Alert, TStatusDone Done);
    void EditAlert(const TConsoleAlertItem& Alert, TStatusDone Done);
    void DeleteAlert(int32_t ID, TStatusDone Done);
    void Schedules(TDone<TScheduleRecords> Done);
    void AddSchedule(const TConsoleScheduleItem& Schedule, TStatusDone Done);
    void EditSchedule(const TConsoleScheduleItem& Schedule, TStatusDone Done);
    void DeleteSchedule(int32_t ID, TStatusDone Done);
    void RunSchedule(int32_t ID, TStatusDone Done);
    // The service's event log, newest first.
    void EventLog(TDone<TEventRecords> Done);
    void ClearEventLog(TStatusDone Done);

    // Quotas, accounts and the ledger. A quota goes out whole; the account
    // without its balance (the service keeps that).
    void Quotas(TDone<TQuotaRecords> Done);
    void AddQuota(const TQuotaRecord& Quota, TStatusDone Done);
    void EditQuota(const TQuotaRecord& Quota, TStatusDone Done);
    void DeleteQuota(int32_t ID, TStatusDone Done);
    // Where the user stands against the quotas that apply now, and the account.
    void QuotaUsage(const std::string& User, TDone<TQuotaUsage> Done);
    void Accounts(TDone<TAccountRecords> Done);
    void SetAccount(const TAccountRecord& Account, TStatusDone Done);
    // The user's ledger, oldest first; From and To both 0 for all of it.
    void Ledger(const std::string& User, TDateTime From, TDateTime To, TDone<TLedgerRecords> Done);
    void AdjustBalance(const TAdjustRequest& Adjustment, TStatusDone Done);
    void PrinterGates(TDone<TPrinterGates> Done);
    void SetPrinterGate(const TPrinterGateRecord& Gate, TStatusDone Done);
    // Where every user stands against the quotas that apply now.
    void QuotaStatus(TDone<TQuotaStatusRecords> Done);

    // Print volume summed per period or per hour / weekday, optionally split
    // by printer, user or computer (common/CommonSeriesRecords.h).
    void UsageSeries(const TUsageSeriesRequest& Request, TDone<TUsageSeries> Done);

    // The central store: where this service's shipping stands (the state
    // "off" without one), and the site's jobs and grouped usage.
    void CentralStatus(TDone<TCentralStatusRecord> Done);
    void SiteHistory(const TSiteRequest& Request, TDone<TSiteHistoryRecords> Done);
    void SiteUsage(const TSiteRequest& Request, TDone<TSiteUsageRecords> Done);
    // Every account's balance over the site (refused without a central store).
    void SiteBalances(TDone<TSiteBalanceRecords> Done);

signals:
    void BusyChanged(bool Busy);

private:
    // Runs on the worker; returns what the interface thread does with the result.
    using TWork = std::function<std::function<void()>(TCommClient&)>;
    struct TJob;

    void Submit(TWork Work);
    void WorkerLoop();
    void Deliver(const std::function<void()>& Delivery);
    void Failure(const std::string& Message);
    // A command with the arguments WriteArgs writes; Read fills the records from the reply
    // (what it read before a failure stays); Done gets them.
    template <class T>
    void Call(TXMLCommand Command, TArgsWriter WriteArgs, std::function<void(TCommandReader&, T&)> Read,
              TDone<T> Done);
    void StatusCall(TXMLCommand Command, TArgsWriter WriteArgs, TStatusDone Done);

    TOptions FOptions;
    std::unique_ptr<TCommClient> FClient;
    TConnectionError FConnectionError;
    bool FAnswerBeforeReturn;
    int FOutstanding = 0;
    bool FConnected = false;
    bool FFailed = false;

    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::shared_ptr<TJob>> FJobs;
    bool FStopping = false;
    bool FWorkerFailed = false;  // the worker's own view; guarded by FMutex
    std::thread FWorker;
};

// A report's queries on a connection, for the worker that runs it: the
// service's refusals are collected in Refusals, a transport failure raises.
TReportQueries ReportQueries(TCommClient& Client, std::vector<std::string>& Refusals);
