// The longest gap of a 20 ms heartbeat timer on the interface thread while a
// pane opens against a service that answers each request after one second,
// and while its Queue tab refreshes ten times. Each is measured twice in the
// same run: with the session's calls answered before they return (the
// interface thread waits for every reply, as the console did before it had a
// session thread: the reference) and as the console runs now.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "CommonHttpServer.h"
#include "CommonVersion.h"
#include "Heartbeat.h"
#include "HistoryViews.h"
#include "PaneForm.h"

namespace {

using guitest::THeartbeat;

constexpr int AnswerDelayMs = 1000;
constexpr int QueueTicks = 10;

// The figures of the console before the session thread, as measured then.
constexpr double EarlierOpenGapMs = 3026;
constexpr double EarlierRefreshGapMs = 1002;

// A service with one printer that answers every request after a second.
class TSlowService {
public:
    TSlowService() : FServer(0) {
        FServer.SetOnAuth([](std::string& Password) { Password.clear(); });
        FServer.SetOnError([](const std::string&) {});
        FServer.SetWaitIntervalMs(5);
        FServer.SetOnData([this](TCommandReader& Reader, TCommandWriter& Writer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(AnswerDelayMs));
            Writer.SetCommand(Reader.Command());
            Writer.SetStatus(true);
            Writer.SelectRoot();
            Writer.AddDataNode();
            Answer(Reader.Command(), Writer);
            Writer.SaveToStream();
            if (Reader.Command() == XmlGetQueue) ++QueueReplies;
            ++Replies;
        });
        FServer.Start();
    }
    std::string HostText() const { return "127.0.0.1:" + std::to_string(FServer.Port()); }

    std::atomic<int> Replies = 0;
    std::atomic<int> QueueReplies = 0;

private:
    static void Answer(TXMLCommand Command, TCommandWriter& Writer) {
        switch (Command) {
            case XmlGetRunTimeInfo:
                Writer.WriteString("version", GetFileVersionText());
                break;
            case XmlEnumMonPrinters:
                Writer.AddNode("printer");
                Writer.WriteInteger("id", 1);
                Writer.WriteString("name", "Office");
                Writer.WriteBool("active", true);
                Writer.WriteBool("paused", false);
                break;
            case XmlGetQueue:
                Writer.AddNode("printer");
                Writer.WriteInteger("id", 1);
                Writer.AddNode("jobs");
                Writer.AddNode("job");
                Writer.WriteInt64("id", 7);
                Writer.WriteString("title", "Quarterly report.pdf");
                break;
            default:
                break;
        }
    }

    TCommHttpServer FServer;
};

// Runs the event loop until Done or the time is up.
template <class F>
bool Await(F Done, int TimeoutMs) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done()) {
        if (Clock.elapsed() > TimeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

std::unique_ptr<TPaneForm> MakePane(const TSlowService& Service) {
    TConnParams Params;
    Params.HostName = Service.HostText();
    Params.PrinterName = "Office";
    // The History tab loads when the pane opens.
    TPaneSetup Setup;
    AddHistoryViews(Setup);
    auto Pane = std::make_unique<TPaneForm>(Params, TMainCommands{}, std::move(Setup));
    Pane->show();
    // Laid out and painted before anything is measured.
    Await([] { return false; }, 300);
    return Pane;
}

void Report(benchmark::State& State, double GapMs, double EarlierMs) {
    State.SetIterationTime(GapMs / 1000);
    State.counters["longest_gap_ms"] = GapMs;
    State.counters["earlier_ms"] = EarlierMs;
}

// Connect, version, settings, printers and the History tab's load.
void BM_PaneOpens(benchmark::State& State, bool Blocking) {
    for (auto _ : State) {
        TServerSession::SetAnswerBeforeReturn(Blocking);
        TSlowService Service;
        auto Pane = MakePane(Service);
        THeartbeat Heartbeat;
        Pane->Open();
        const bool Loaded = Await([&] { return Service.Replies >= 4 && !Pane->Busy(); }, 30000);
        const double Gap = static_cast<double>(Heartbeat.LongestGapMs());
        if (!Loaded) State.SkipWithError("the pane did not open");
        Report(State, Gap, EarlierOpenGapMs);
    }
}

void BM_QueueRefreshTicks(benchmark::State& State, bool Blocking) {
    for (auto _ : State) {
        TServerSession::SetAnswerBeforeReturn(Blocking);
        TSlowService Service;
        auto Pane = MakePane(Service);
        Pane->Open();
        Pane->StopTimer();
        Await([&] { return Service.Replies >= 4 && !Pane->Busy(); }, 30000);
        Pane->Tabs()->setCurrentIndex(1);
        Await([&] { return Service.QueueReplies >= 1 && !Pane->Busy(); }, 30000);
        const int Before = Service.QueueReplies;
        THeartbeat Heartbeat;
        QTimer Ticks;
        Ticks.setInterval(1000);
        QObject::connect(&Ticks, &QTimer::timeout, Pane.get(), &TPaneForm::Tick);
        Ticks.start();
        const bool Done = Await([&] { return Service.QueueReplies >= Before + QueueTicks && !Pane->Busy(); },
                                QueueTicks * 3 * AnswerDelayMs);
        const double Gap = static_cast<double>(Heartbeat.LongestGapMs());
        if (!Done) State.SkipWithError("the queue did not refresh ten times");
        Report(State, Gap, EarlierRefreshGapMs);
    }
}

BENCHMARK_CAPTURE(BM_PaneOpens, reference_waiting, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaneOpens, session, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueueRefreshTicks, reference_waiting, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueueRefreshTicks, session, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
