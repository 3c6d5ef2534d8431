// The timer service: intervals counted in passes, a failing handler costs
// only the rest of its pass, registration waits for a running pass, and the
// thread runs and stops on its own (with a short tick).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TimerService.h"

namespace {

struct TRecorder {
    std::mutex Mutex;
    std::vector<std::string> Messages;
    TTimerService::TErrorSink Sink() {
        return [this](const std::string& Message) {
            std::lock_guard<std::mutex> Guard(Mutex);
            Messages.push_back(Message);
        };
    }
};

}  // namespace

TEST(TimerService, HandlersRunAtMultiplesOfTheirInterval) {
    TTimerService Timer(std::chrono::milliseconds(1), false);
    int Calls[4] = {0, 0, 0, 0};
    const uint32_t Intervals[4] = {1, 2, 3, 60};
    for (int I = 0; I < 4; ++I) Timer.AddEntry(&Calls[I], Intervals[I], [&Calls, I] { ++Calls[I]; });
    for (int Pass = 0; Pass < 120; ++Pass) Timer.RunPass();
    EXPECT_EQ(Timer.TickCount(), 120u);
    EXPECT_EQ(Calls[0], 120);
    EXPECT_EQ(Calls[1], 60);
    EXPECT_EQ(Calls[2], 40);
    EXPECT_EQ(Calls[3], 2);
    EXPECT_EQ(Timer.EntryCount(), 4);
}

TEST(TimerService, FailingHandlerEndsOnlyItsPass) {
    TTimerService Timer(std::chrono::milliseconds(1), false);
    TRecorder Recorder;
    Timer.SetErrorSink(Recorder.Sink());
    int Before = 0, After = 0;
    Timer.AddEntry(nullptr, 1, [&] { ++Before; });
    Timer.AddEntry(nullptr, 2, [] { throw EWarningError("Report ID = 4 was not found"); });
    Timer.AddEntry(nullptr, 1, [&] { ++After; });
    for (int Pass = 0; Pass < 6; ++Pass) Timer.RunPass();
    EXPECT_EQ(Before, 6);
    EXPECT_EQ(After, 3);  // skipped in the three failing passes only
    ASSERT_EQ(Recorder.Messages.size(), 3u);
    EXPECT_EQ(Recorder.Messages[0],
              "Unexpected exception in event handler in TTimerEntry: Report ID = 4 was not found");
}

TEST(TimerService, RegistrationRules) {
    TTimerService Timer(std::chrono::milliseconds(1), false);
    EXPECT_THROW(Timer.AddEntry(nullptr, 0, [] {}), EConvertError);
    int Calls = 0;
    TTimerService::TTimerEntry* Entry = Timer.AddEntry(&Calls, 1, [&] { ++Calls; });
    EXPECT_EQ(Entry->Owner, &Calls);
    EXPECT_EQ(Entry->Interval, 1u);
    Timer.RunPass();
    Timer.RemoveEntry(nullptr);  // nothing
    Timer.RemoveEntry(Entry);
    Timer.RunPass();
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Timer.EntryCount(), 0);
}

TEST(TimerService, RemovalWaitsForARunningPass) {
    TTimerService Timer(std::chrono::milliseconds(1), false);
    std::atomic<bool> Inside{false}, Release{false}, Removed{false};
    TTimerService::TTimerEntry* Entry = Timer.AddEntry(nullptr, 1, [&] {
        Inside = true;
        while (!Release) std::this_thread::yield();
    });
    std::thread Pass([&] { Timer.RunPass(); });
    while (!Inside) std::this_thread::yield();
    std::thread Remover([&] {
        Timer.RemoveEntry(Entry);
        Removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(Removed.load());
    Release = true;
    Pass.join();
    Remover.join();
    EXPECT_TRUE(Removed.load());
    EXPECT_EQ(Timer.EntryCount(), 0);
}

TEST(TimerService, ThreadCountsAndStops) {
    std::atomic<int> Calls{0};
    {
        TTimerService Timer(std::chrono::milliseconds(2));
        Timer.AddEntry(nullptr, 3, [&] { ++Calls; });
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Calls < 3 && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(Calls.load(), 3);
        EXPECT_GE(Timer.TickCount(), 9u);
    }  // the destructor stops and joins the thread, and frees the entry
    const int AfterStop = Calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Calls.load(), AfterStop);
}

TEST(TimerService, LongTickStopsAtOnce) {
    // A stop request ends the sleep at once rather than after the tick.
    auto Timer = std::make_unique<TTimerService>(std::chrono::hours(1));
    while (Timer->TickCount() == 0) std::this_thread::yield();
    Timer->Stop();  // would take an hour if the sleep were not interrupted
    EXPECT_EQ(Timer->TickCount(), 1u);
}
