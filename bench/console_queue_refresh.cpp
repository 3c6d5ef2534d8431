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

#include "Client.h"
#include "CommonHttpServer.h"
#include "QueueModel.h"
#include "QueuedJob.h"
#include "ReplyReaders.h"

namespace {

constexpr int Printers = 50;
constexpr int JobsPerPrinter = 10;

void WriteQueueReply(TCommandReader& R, TCommandWriter& W) {
    W.SetCommand(R.Command());
    W.SetStatus(true);
    W.SelectRoot();
    W.AddDataNode();
    for (int P = 0; P < Printers; ++P) {
        TXMLSavePointGuard Printer(W);
        W.AddNode("printer");
        W.WriteInteger("id", P + 1);
        TXMLSavePointGuard JobsNode(W);
        W.AddNode("jobs");
        for (int J = 0; J < JobsPerPrinter; ++J) {
            TXMLSavePointGuard Job(W);
            W.AddNode("job");
            W.WriteInt64("id", P * 100 + J + 1);
            W.WriteString("user", "user" + std::to_string(J));
            W.WriteString("comp", "workstation-" + std::to_string(P));
            W.WriteString("title",
                          "Quarterly report " + std::to_string(P) + "-" + std::to_string(J) + ".pdf");
            W.WriteString("status", J % 3 == 0 ? "Paused" : "");
            W.WriteInt64("total", 12);
            W.WriteInt64("printed", J % 4);
            W.WriteDateTime("submitted", 46000.5 + J / 1440.0);
            W.WriteInt64("position", J + 1);
            W.WriteInt64("priority", 50);
            W.WriteString("datatype", "application/pdf");
        }
    }
    W.SaveToStream();
}

struct TFixture {
    TFixture() : Server(0) {
        Server.SetOnAuth([](std::string& Pw) { Pw.clear(); });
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
    TQueueModel Model{[](int32_t Id) { return "Printer " + std::to_string(Id); }};
    QTreeView View;
};

TFixture& Fixture() {
    static TFixture Fixture;
    return Fixture;
}

std::vector<std::unique_ptr<TQueuedJob>> DecodeQueue(TCommClient& AClient) {
    std::vector<std::unique_ptr<TQueuedJob>> Jobs;
    ForEachItem(AClient, [&](TCommandReader& Printer) {
        const int32_t Id = Printer.ReadInteger("id");
        TXMLSavePointGuard Restore(Printer);
        Printer.SelectNode("jobs");
        ForEachItem(AClient, [&](TCommandReader& R) {
            auto Job = std::make_unique<TQueuedJob>();
            ReadQueueJobRecord(R, Id, *Job);
            Jobs.push_back(std::move(Job));
        });
    });
    return Jobs;
}

void BM_RequestRoundTrip(benchmark::State& State) {
    TFixture& F = Fixture();
    for (auto _ : State) {
        ExecCommand(F.Client, XmlGetQueue, {"printer_id"}, {int32_t{-1}});
        benchmark::DoNotOptimize(F.Client.Reader().ItemCount());
    }
}

void BM_QueueRefresh(benchmark::State& State) {
    TFixture& F = Fixture();
    for (auto _ : State) {
        ExecCommand(F.Client, XmlGetQueue, {"printer_id"}, {int32_t{-1}});
        F.Model.SetJobs(DecodeQueue(F.Client));
        if (F.Model.rowCount() != Printers * JobsPerPrinter) State.SkipWithError("wrong row count");
    }
}

// Decoding and model update alone: what the console adds to the round trip.
void BM_DecodeAndModelUpdate(benchmark::State& State) {
    TFixture& F = Fixture();
    ExecCommand(F.Client, XmlGetQueue, {"printer_id"}, {int32_t{-1}});
    for (auto _ : State) {
        F.Model.SetJobs(DecodeQueue(F.Client));
        F.Client.Reader().SelectData();
    }
}

BENCHMARK(BM_RequestRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndModelUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
