#include "ServerSession.h"

#include <QPointer>
#include <future>

#include "GUIMessages.h"
#include "GUIUsageModel.h"

namespace {

bool AnswerBeforeReturnSetting = false;

// The first day the service's date filter takes: a range from it has no lower end.
constexpr TDateTime FirstDay = 1;

}  // namespace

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
    FWorker = std::thread([this] { WorkerLoop(); });
}

TServerSession::~TServerSession() {
    {
        std::lock_guard Lock(FMutex);
        FStopping = true;
    }
    // A request under way ends now instead of at its time-out.
    FClient->Abort();
    FWake.notify_all();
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
    if (FOutstanding++ == 0) emit BusyChanged(true);
    {
        std::lock_guard Lock(FMutex);
        FJobs.push_back(Job);
    }
    FWake.notify_one();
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
            Dropped = FWorkerFailed;
        }
        std::function<void()> Delivery = [] {};
        if (!Dropped) {
            try {
                Delivery = Job->Work(*FClient);
            } catch (const std::exception& Error) {
                {
                    std::lock_guard Lock(FMutex);
                    FWorkerFailed = true;
                }
                Delivery = [this, Message = std::string(Error.what())] { Failure(Message); };
            }
        }
        if (Job->Result) {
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
    try {
        Delivery();
    } catch (const ESilentAbort&) {
    } catch (const std::exception& Error) {
        ShowErrorBox(Error.what());
    }
    if (Self && FOutstanding == 0) emit BusyChanged(false);
}

void TServerSession::Failure(const std::string& Message) {
    if (FFailed) return;
    FFailed = true;
    if (FConnectionError) FConnectionError(Message);
}

template <class T>
void TServerSession::Call(TXMLCommand Command, std::vector<std::string> Names, std::vector<TArgValue> Values,
                          std::function<void(TCommandReader&, T&)> Read, TDone<T> Done) {
    Submit([=, this](TCommClient& Client) -> std::function<void()> {
        ExecCommand(Client, Command, Names, Values);
        TCommandReader& Reader = Client.Reader();
        const bool Accepted = Reader.Status();
        const std::string Refusal = Accepted ? "" : Reader.StatusMessage();
        auto Records = std::make_shared<T>();
        std::string ReadError;
        try {
            Read(Reader, *Records);
        } catch (const std::exception& Error) {
            ReadError = Error.what();
        }
        return [=] {
            if (!Accepted) ShowErrorBox(Refusal);
            if (Done) Done(std::move(*Records));
            if (!ReadError.empty()) ShowErrorBox(ReadError);
        };
    });
}

void TServerSession::StatusCall(TXMLCommand Command, std::vector<std::string> Names,
                                std::vector<TArgValue> Values, TStatusDone Done) {
    Call<bool>(
        Command, std::move(Names), std::move(Values),
        [](TCommandReader& Reader, bool& Accepted) { Accepted = Reader.Status(); }, std::move(Done));
}

void TServerSession::Connect(const std::string& HostText, std::function<void()> Done) {
    Submit([=, this](TCommClient& Client) -> std::function<void()> {
        Client.Connect(HostText);
        Client.SetUseCompression(true);
        return [this, Done] {
            FConnected = true;
            if (Done) Done();
        };
    });
}

void TServerSession::ServiceVersion(TDone<std::string> Done) {
    Call<std::string>(
        XmlGetRunTimeInfo, {}, {},
        [](TCommandReader& Reader, std::string& Version) { Version = ReadServiceVersion(Reader); },
        std::move(Done));
}

void TServerSession::Settings(TDone<TCoreConfig> Done) {
    Call<TCoreConfig>(XmlGetSettings, {}, {}, ReadServiceSettings, std::move(Done));
}

void TServerSession::SetSettings(const TCoreConfig& Config, TStatusDone Done) {
    const TSmtpParams& Smtp = Config.SmtpParams;
    StatusCall(XmlSetSettings,
               {"accesspassword", "pausequeuedjobs", "displayunfinished", "incprintersnojobs",
                "viewsizeformat", "smtpserver", "smtpfromname", "smtpfromaddr", "smtpauthtype",
                "smtpconntype", "smtpusername", "smtppassword"},
               {Config.AccessPassword, Config.PauseQueuedJobs, Config.DisplayUnfinishedJobs,
                Config.IncludePrintersNoJobs, int32_t{Config.ViewSizeFormat}, Smtp.SmtpServer,
                Smtp.SmtpFromName, Smtp.SmtpFromAddr, int32_t{Smtp.SmtpAuthType}, int32_t{Smtp.SmtpConnType},
                Smtp.SmtpUserName, Smtp.SmtpPassword},
               std::move(Done));
}

void TServerSession::Printers(TDone<TPrinterRecords> Done) {
    Call<TPrinterRecords>(XmlEnumMonPrinters, {}, {}, ReadPrinters, std::move(Done));
}

void TServerSession::SystemPrinters(TDone<std::vector<std::string>> Done) {
    Call<std::vector<std::string>>(XmlEnumSysPrinters, {}, {}, ReadSystemPrinterNames, std::move(Done));
}

void TServerSession::AddPrinter(const std::string& Name, TStatusDone Done) {
    StatusCall(XmlAddPrinter, {"printer"}, {Name}, std::move(Done));
}

void TServerSession::DeletePrinter(int32_t PrinterID, TStatusDone Done) {
    StatusCall(XmlDelPrinter, {"printer_id"}, {PrinterID}, std::move(Done));
}

void TServerSession::PausePrinter(int32_t PrinterID, TDone<bool> Done) {
    Call<bool>(
        XmlPausePrinter, {"printer_id"}, {PrinterID},
        [](TCommandReader& Reader, bool& Paused) { Paused = ReadPausedFlag(Reader); }, std::move(Done));
}

void TServerSession::PurgeQueue(int32_t PrinterID, TStatusDone Done) {
    StatusCall(XmlPurgeQueue, {"printer_id"}, {PrinterID}, std::move(Done));
}

void TServerSession::SetCosts(int32_t PrinterID, const TCosts& Costs, TStatusDone Done) {
    StatusCall(XmlSetChargingOptions, {"printer_id", "basecost", "colorcost", "largecost", "duplexcost"},
               {PrinterID, Costs.BaseCost, Costs.ColorCost, Costs.LargeCost, Costs.DuplexCost},
               std::move(Done));
}

void TServerSession::Queue(int32_t PrinterID, TDone<TQueueRecords> Done) {
    Call<TQueueRecords>(XmlGetQueue, {"printer_id"}, {PrinterID}, ReadQueue, std::move(Done));
}

void TServerSession::JobCommand(TXMLCommand Command, int32_t PrinterID, uint32_t JobID, TStatusDone Done) {
    StatusCall(Command, {"printer_id", "job_id"}, {PrinterID, JobID}, std::move(Done));
}

void TServerSession::History(int32_t PrinterID, int32_t Rows, TDateTime From, TDateTime To,
                             TDone<THistoryRecords> Done) {
    Call<THistoryRecords>(XmlSelHistory, {"printer_id", "rows", "date_from", "date_to"},
                          {PrinterID, Rows, TArgDateTime{From}, TArgDateTime{To}}, ReadHistory,
                          std::move(Done));
}

void TServerSession::GroupedUsage(int32_t PrinterID, int32_t Rows, uint8_t Kind, uint8_t Sort, TDateTime From,
                                  TDateTime To, TDone<TUsageRecords> Done) {
    Call<TUsageRecords>(XmlSelGroupedUsage, {"printer_id", "rows", "type", "sort", "date_from", "date_to"},
                        {PrinterID, Rows, Kind, Sort, TArgDateTime{From}, TArgDateTime{To}}, ReadUsage,
                        std::move(Done));
}

void TServerSession::JobsUpTo(int32_t PrinterID, TDateTime Date, TDone<int64_t> Done) {
    Call<int64_t>(XmlSelGroupedUsage, {"printer_id", "rows", "type", "sort", "date_from", "date_to"},
                  {PrinterID, int32_t{-1}, uint8_t(ukUsers), uint8_t{stPages}, TArgDateTime{FirstDay},
                   TArgDateTime{Date}},
                  ReadUsageJobCount, std::move(Done));
}

void TServerSession::DeleteHistoryEntry(int32_t ID, TStatusDone Done) {
    StatusCall(XmlDelHistoryEntry, {"id"}, {ID}, std::move(Done));
}

void TServerSession::CleanupDatabase(int32_t PrinterID, TDateTime Date, TStatusDone Done) {
    StatusCall(XmlCleanupDatabase, {"printer_id", "date"}, {PrinterID, TArgDateTime{Date}}, std::move(Done));
}

void TServerSession::Exchange(const TClientWork& Work) {
    if (FFailed) throw ESilentAbort();
    auto Refusals = std::make_shared<std::vector<std::string>>();
    auto Error = std::make_shared<std::string>();
    auto Transport = std::make_shared<bool>(false);
    // Work runs on the worker while this thread waits: it may fill the
    // caller's objects.
    const bool WaitWas = FAnswerBeforeReturn;
    FAnswerBeforeReturn = true;
    Submit([&, Refusals, Error, Transport](TCommClient& Client) -> std::function<void()> {
        Client.SetOnServerError([Refusals](const std::string& Message) { Refusals->push_back(Message); });
        try {
            Work(Client);
        } catch (const std::exception& E) {
            *Error = E.what();
            *Transport = !Client.Connected();
        }
        Client.SetOnServerError(nullptr);
        if (*Transport) {
            std::lock_guard Lock(FMutex);
            FWorkerFailed = true;
        }
        return [] {};
    });
    FAnswerBeforeReturn = WaitWas;
    for (const std::string& Message : *Refusals) ShowErrorBox(Message);
    if (*Transport) {
        Failure(*Error);
        throw ESilentAbort();
    }
    if (!Error->empty()) throw Exception(*Error);
}
