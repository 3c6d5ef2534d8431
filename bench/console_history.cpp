// The console's History tab on a large history: one million jobs in the
// running QuorvelCore. For 1,000, 16,000 and 128,000 rows (the windows that
// "Display More Records" reaches) the time from the request to a filled,
// displayable model, split into the service's query (the same query run in
// this process), transfer and reply parsing, decoding the records, and the
// model fill; the memory each row takes in the console; and the 5-row top-up
// on the largest window. The bare request round trip is the reference.
//
// Usage: bench_console_history [jobs] [repeats]
// With QUORVEL_BENCH_REFERENCE_EXE naming another QuorvelCore build, that
// program answers (the console side stays this build's).
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client.h"
#include "CommonRecordIO.h"
#include "HistoryModel.h"
#include "HistoryQueries.h"
#include "JobSeed.h"
#include "ProcessFixture.h"

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

double MedianMs(int Repeats, const std::function<void()>& Work) {
    std::vector<double> Times;
    for (int I = 0; I < Repeats; ++I) {
        const auto Start = TClock::now();
        Work();
        Times.push_back(Milliseconds(TClock::now() - Start));
    }
    std::sort(Times.begin(), Times.end());
    return Times[Times.size() / 2];
}

std::unique_ptr<TBaseHistoryItem> ItemOf(THistoryRecord& Record) {
    auto Item = std::make_unique<TBaseHistoryItem>();
    Item->SetRecord(std::move(Record));
    return Item;
}

void AskHistory(TCommClient& Client, int Rows) {
    ExecCommand(Client, XmlSelHistory, {"printer_id", "rows", "date_from", "date_to"},
                {int32_t{AllPrinters}, int32_t{Rows}, TArgDateTime{0}, TArgDateTime{0}});
}

size_t HeapInUse() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    const int Jobs = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int Repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    TTempFolder Folder;
    const std::string DBFile = Folder.File("Quorvel.db");
    auto Start = TClock::now();
    Seed(DBFile, Jobs);
    std::printf("database: %d jobs; seeded in %.0f ms\n", Jobs, Milliseconds(TClock::now() - Start));

    const std::vector<int> Windows = {1000, 16000, 128000};
    std::vector<double> QueryMs;
    {
        TServiceDatabase DB(DBFile);
        for (int Rows : Windows)
            QueryMs.push_back(MedianMs(Repeats, [&] {
                TBaseHistoryList List;
                SelectHistoryFrom(DB, THistoryOptions{}, {AllPrinters, Rows, 0, 0}, List);
            }));
    }

    TServiceProgram Program(Folder.Path().string());
    // Another QuorvelCore build (an earlier version, say) answers instead.
    if (const char* Reference = std::getenv("QUORVEL_BENCH_REFERENCE_EXE")) Program.Executable = Reference;
    Program.ExtraEnvironment = {"CUPS_SERVER=" + Folder.File("no-cupsd.sock")};
    Program.Start();
    TCommClient Client(static_cast<uint16_t>(Program.Port()));
    Client.SetOnServerError([](const std::string& M) { std::fprintf(stderr, "service: %s\n", M.c_str()); });
    Client.Connect("127.0.0.1");
    Client.SetUseCompression(true);
    const double RoundTripMs = MedianMs(Repeats, [&] { ExecCommand(Client, XmlGetRunTimeInfo); });

    std::printf("\nbare request round trip (XmlGetRunTimeInfo): %.2f ms\n\n", RoundTripMs);
    std::printf("%8s %10s %10s %12s %10s %10s %10s %11s\n", "rows", "total ms", "service", "transfer+xml",
                "decode", "model fill", "bytes/row", "aim < 1 s");
    THistoryModel Model;
    for (size_t W = 0; W < Windows.size(); ++W) {
        const int Rows = Windows[W];
        std::vector<double> Ask, Decode, Fill, Total;
        size_t PerRow = 0;
        for (int I = 0; I < Repeats; ++I) {
            Model.Clear();
            malloc_trim(0);
            const auto T0 = TClock::now();
            AskHistory(Client, Rows);
            const auto T1 = TClock::now();
            std::vector<std::unique_ptr<TBaseHistoryItem>> Items;
            Items.reserve(static_cast<size_t>(Rows));
            const size_t Before = HeapInUse();
            for (THistoryRecord& Record : ReadHistory(Client.Reader())) Items.push_back(ItemOf(Record));
            const auto T2 = TClock::now();
            {
                THistoryModel::TFill Filler(Model);
                for (auto& Item : Items) Filler.Append(std::move(Item));
            }
            const auto T3 = TClock::now();
            Items.clear();
            Items.shrink_to_fit();
            // What the rows hold once the reply is gone: items and the list's pointers.
            PerRow = (HeapInUse() - Before) / static_cast<size_t>(std::max(1, Model.rowCount()));
            Ask.push_back(Milliseconds(T1 - T0));
            Decode.push_back(Milliseconds(T2 - T1));
            Fill.push_back(Milliseconds(T3 - T2));
            Total.push_back(Milliseconds(T3 - T0));
        }
        auto Median = [](std::vector<double> V) {
            std::sort(V.begin(), V.end());
            return V[V.size() / 2];
        };
        const double TotalMs = Median(Total);
        std::printf("%8d %10.1f %10.1f %12.1f %10.1f %10.1f %10zu %11s\n", Model.rowCount(), TotalMs,
                    QueryMs[W], Median(Ask) - QueryMs[W], Median(Decode), Median(Fill), PerRow,
                    TotalMs < 1000 ? "yes" : "no");
    }

    // The top-up on the 128,000-row window: five rows asked, changed in place
    // or put on top.
    const double TopUpMs = MedianMs(Repeats, [&] {
        AskHistory(Client, 5);
        for (THistoryRecord& Record : ReadHistory(Client.Reader())) Model.TopUp(ItemOf(Record));
    });
    std::printf("\ntop-up of 5 rows on %d rows: %.2f ms (aim < 20 ms; round trip %.2f ms)\n",
                Model.rowCount(), TopUpMs, RoundTripMs);
    // Texts of one screen of rows, as the view asks for them.
    const double ScreenMs = MedianMs(Repeats, [&] {
        for (int Row = 0; Row < 40; ++Row)
            for (int Column = 0; Column < hcColumnCount; ++Column) (void)Model.data(Model.index(Row, Column));
    });
    std::printf("texts of one screen (40 rows x %d columns): %.3f ms\n", int(hcColumnCount), ScreenMs);
    return 0;
}
