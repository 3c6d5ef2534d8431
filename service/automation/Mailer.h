#pragma once
// The service's mail sender. Producers (alerts, schedules) only queue a message
// and return; one mailer thread sends the queue over SMTP with the settings of
// the service configuration, keeps failed messages at the head of the queue and
// retries them, pausing for a while after ten errors.
//
// SMTP is spoken by libcurl: smtp:// (upgraded with STARTTLS when so configured)
// or smtps:// (TLS from the first byte), SASL PLAIN, LOGIN, CRAM-MD5 or NTLM.
// All messages queued when a conversation starts, and those queued while it
// runs, go over one connection before QUIT.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommonTypes.h"
#include "Logger.h"

// One queued message. Destroying it deletes every file named in Attachments.
class TSmtpMessage {
public:
    TSmtpMessage(std::string Recipients, std::string Subject, std::vector<std::string> Attachments,
                 const std::string& Body);
    ~TSmtpMessage();
    TSmtpMessage(const TSmtpMessage&) = delete;
    TSmtpMessage& operator=(const TSmtpMessage&) = delete;

    std::string Recipients;
    std::string Subject;
    std::vector<std::string> Body;         // body lines
    std::vector<std::string> Attachments;  // full paths of the attached files
};

// Splits a text into lines at CR, LF or CR LF.
std::vector<std::string> SplitBodyLines(const std::string& Text);

class TMailer {
public:
    // Where the mailer reads its SMTP settings; by default the service's Config.
    using TSettingsProvider = std::function<TSmtpParams()>;
    // Where the mailer writes its events; by default the service's Logger.
    using TLogSink = std::function<void(TLogMessageType Type, const std::string& Message)>;

    // Errors counted before the mailer gives up, and the idle ticks of a give-up.
    static constexpr int32_t MaxErrors = 10;
    static constexpr int32_t GiveUpPeriod = 120;

    TMailer();
    // Stops the thread; messages still queued are discarded with a warning event.
    ~TMailer();
    TMailer(const TMailer&) = delete;
    TMailer& operator=(const TMailer&) = delete;

    // Starts the mailer thread (once; later calls do nothing).
    void Start();
    // Queues a message; callable from any thread, never waits for the network.
    void QueueMessage(const std::string& Recipients, const std::string& Subject,
                      const std::vector<std::string>& Attachments, const std::string& Body);

    // One pass of the mailer thread: applies changed settings, counts a give-up
    // tick or sends the queue. Runs on the mailer thread; tests call it directly
    // on a mailer that was not started.
    void Tick();

    // Set before Start (or before calling Tick).
    void SetSettingsProvider(TSettingsProvider Provider);
    void SetLogSink(TLogSink Sink);
    // Trust this CA bundle instead of the system's store (tests use their own CA).
    void SetCAFile(const std::string& Path);
    void SetTickInterval(std::chrono::milliseconds Interval);
    // Connection and idle time-outs of one SMTP conversation.
    void SetTimeout(std::chrono::seconds Timeout);

    int32_t QueueCount() const;
    int32_t ErrorCount() const { return FErrorCount.load(); }
    int32_t GiveUpTicks() const { return FGiveUpTicks.load(); }
    // The host and port the settings were applied as, and the name sent with EHLO.
    std::string Host() const;
    std::string Port() const;
    const std::string& SignOnName() const { return FSignOnName; }
    // The From header value built from the settings.
    std::string FromHeader() const;

private:
    struct TConversation;

    void Execute();
    void ApplySettings(const TSmtpParams& Params);
    // Sends the queue over one connection; returns when it is empty, a request
    // failed, the settings changed or the mailer stops.
    void SendQueue();
    void LogCounted(const std::string& Message);
    void Log(TLogMessageType Type, const std::string& Message);
    TSmtpParams ReadSettings();

    TSettingsProvider FSettingsProvider;
    TLogSink FLogSink;
    std::string FCAFile;
    std::chrono::milliseconds FTickInterval{1000};
    std::chrono::seconds FTimeout{60};

    mutable std::mutex FQueueLock;  // always the innermost lock
    std::deque<std::unique_ptr<TSmtpMessage>> FQueue;

    // Owned by the mailer thread (or the test calling Tick).
    TSmtpParams FSettings;
    std::string FHost;
    std::string FPort = "25";
    std::string FSignOnName;
    std::atomic<int32_t> FErrorCount{0};
    std::atomic<int32_t> FGiveUpTicks{0};
    mutable std::mutex FStateLock;  // guards FHost/FPort for readers on other threads

    std::mutex FWakeLock;
    std::condition_variable FWake;
    std::atomic<bool> FTerminated{false};
    std::thread FThread;
};

// The service's mailer: created by the entry point for a normal run (not
// started until the service starts) and freed after the service stopped.
extern std::unique_ptr<TMailer> Mailer;
