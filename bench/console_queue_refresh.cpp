// One refresh of the console's Queue tab with 500 queued jobs over 50
// printers, over loopback: the request, decoding the reply into queue items
// and updating the list model (with a view attached), against the bare
// request round trip (send, receive, parse) measured in the same run. The
// service side is an intercom server in this process answering the queue
// reply the service would send, so only the console's share is measured.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <memory>
#include <vector>

#include "CommonHttpServer.h"
#include "GUIClient.h"
#include "GUIItems.h"
#include "GUIQueueModel.h"
#include "ReplyReaders.h"

namespace {

constexpr int Printers = 50;
constexpr int JobsPerPrinter = 10;

void WriteQueueReply(TCommandReader& r, TCommandWriter& w) {
    w.SetCommand(r.Command());
    w.SetStatus(true);
    w.SelectRoot();
    w.AddDataNode();
    for (int p = 0; p < Printers; ++p) {
        TXMLSavePointGuard printer(w);
        w.AddNode("printer");
        w.WriteInteger("id", p + 1);
        TXMLSavePointGuard jobsNode(w);
        w.AddNode("jobs");
        for (int j = 0; j < JobsPerPrinter; ++j) {
            TXMLSavePointGuard job(w);
            w.AddNode("job");
            w.WriteInt64("id", p * 100 + j + 1);
            w.WriteString("user", "user" + std::to_string(j));
            w.WriteString("comp", "workstation-" + std::to_string(p));
            w.WriteString("title",
                          "Quarterly report " + std::to_string(p) + "-" + std::to_string(j) + ".pdf");
            w.WriteString("status", j % 3 == 0 ? "Paused" : "");
            w.WriteInt64("total", 12);
            w.WriteInt64("printed", j % 4);
            w.WriteDateTime("submitted", 46000.5 + j / 1440.0);
            w.WriteInt64("position", j + 1);
            w.WriteInt64("priority", 50);
            w.WriteString("datatype", "application/pdf");
        }
    }
    w.SaveToStream();
}

struct TFixture {
    TFixture() : Server(0) {
        Server.SetOnAuth([](std::string& pw) { pw.clear(); });
        Server.SetOnData(WriteQueueReply);
        Server.SetOnError([](const std::string&) {});
        Server.SetWaitIntervalMs(1);  // answer at once: only the exchange itself is timed
        Server.Start();
        Client.SetOnServerError([](const std::string&) {});
        Client.SetUseCompression(true);
        Client.Connect("127.0.0.1:" + std::to_string(Server.Port()));
        View.setModel(&Model);
    }
    TCommHttpServer Server;
    TCommClient Client;
    TGUIQueueModel Model{[](int32_t id) { return "Printer " + std::to_string(id); }};
    QTreeView View;
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

std::vector<std::unique_ptr<TGUIQueueSnapshotItem>> DecodeQueue(TCommClient& AClient) {
    std::vector<std::unique_ptr<TGUIQueueSnapshotItem>> jobs;
    ForEachItem(AClient, [&](TCommandReader& printer) {
        const int32_t id = printer.ReadInteger("id");
        TXMLSavePointGuard restore(printer);
        printer.SelectNode("jobs");
        ForEachItem(AClient, [&](TCommandReader& r) {
            auto job = std::make_unique<TGUIQueueSnapshotItem>();
            ReadQueueJobRecord(r, id, *job);
            jobs.push_back(std::move(job));
        });
    });
    return jobs;
}

void BM_RequestRoundTrip(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        ExecCommand(f.Client, XmlGetQueue, {"printer_id"}, {int32_t{-1}});
        benchmark::DoNotOptimize(f.Client.Reader().ItemCount());
    }
}

void BM_QueueRefresh(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        ExecCommand(f.Client, XmlGetQueue, {"printer_id"}, {int32_t{-1}});
        f.Model.SetJobs(DecodeQueue(f.Client));
        if (f.Model.rowCount() != Printers * JobsPerPrinter) state.SkipWithError("wrong row count");
    }
}

// Decoding and model update alone: what the console adds to the round trip.
void BM_DecodeAndModelUpdate(benchmark::State& state) {
    TFixture& f = Fixture();
    ExecCommand(f.Client, XmlGetQueue, {"printer_id"}, {int32_t{-1}});
    for (auto _ : state) {
        f.Model.SetJobs(DecodeQueue(f.Client));
        f.Client.Reader().SelectData();
    }
}

BENCHMARK(BM_RequestRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndModelUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
