// The mailer thread and its SMTP conversations over libcurl.
#include "Mailer.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "Logger.h"
#include "ProcessObjects.h"
#include "Settings.h"

namespace {

// Guards curl_global_init so that it runs once per process even if several TMailer objects are
// built on different threads; it must run before any easy or multi handle is created.
std::once_flag CurlInitOnce;

void EnsureCurl() {
    std::call_once(CurlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header values never carry line breaks: a CR or LF in a subject or address
// would start a header of its own.
std::string HeaderSafe(const std::string& Text) {
    // Only CR and LF are removed; other control characters pass through. For example "Jobs\r\nBcc:
    // x" becomes "JobsBcc: x".
    std::string Result;
    Result.reserve(Text.size());
    for (char C : Text)
        if (C != '\r' && C != '\n') Result += C;
    return Result;
}

// The cast to unsigned char makes each byte of a UTF-8 sequence count as non-ASCII; an empty text
// counts as ASCII.
bool IsAscii(const std::string& Text) {
    return std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

std::string Base64(const std::string& Data) {
    // Room for 4 output characters per started group of 3 input bytes, plus the NUL that
    // EVP_EncodeBlock writes. For 5 bytes: 4*((5+2)/3)+1 = 9; N comes back as 8 and the resize
    // drops the NUL.
    std::string Out(4 * ((Data.size() + 2) / 3) + 1, '\0');
    int N =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Out.data()),
                        reinterpret_cast<const unsigned char*>(Data.data()), static_cast<int>(Data.size()));
    Out.resize(static_cast<size_t>(N));
    return Out;
}

// An 8-bit header text as an RFC 2047 encoded word (plain ASCII stays as it is).
std::string EncodeWord(const std::string& Text) {
    if (IsAscii(Text)) return Text;
    // The whole text becomes one encoded word whatever its length; the OpenSSL encoder inserts no
    // line breaks.
    return "=?utf-8?B?" + Base64(Text) + "?=";
}

// The date header in the fixed English form that mail requires, local time.
std::string MailDate(std::time_t T) {
    static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm Tm{};
    localtime_r(&T, &Tm);
    // tm_gmtoff is in seconds east of UTC. At -19800 s the offset is -330 min, so the sign is '-',
    // 330/60 = 5 and 330%60 = 30, giving "-0530".
    long Offset = Tm.tm_gmtoff / 60;
    char Sign = Offset < 0 ? '-' : '+';
    Offset = Offset < 0 ? -Offset : Offset;
    return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} {}{:02d}{:02d}", Days[Tm.tm_wday],
                       Tm.tm_mday, Months[Tm.tm_mon], Tm.tm_year + 1900, Tm.tm_hour, Tm.tm_min, Tm.tm_sec,
                       Sign, Offset / 60, Offset % 60);
}

std::string RandomHex(size_t Bytes) {
    std::vector<unsigned char> Buffer(Bytes);
    // If RAND_bytes fails, std::rand fills the buffer so that the Message-ID still gets a value.
    if (RAND_bytes(Buffer.data(), static_cast<int>(Bytes)) != 1)
        for (auto& B : Buffer) B = static_cast<unsigned char>(std::rand());
    std::string Out;
    // Each byte gives two lowercase hex digits, so 8 bytes give 16 characters.
    for (unsigned char B : Buffer) Out += fmt::format("{:02x}", B);
    return Out;
}

std::string ComputerName() {
    char Name[256] = {};
    // One byte is kept back so the buffer stays NUL-terminated even if gethostname truncates. On
    // failure the name is empty, and the Message-ID then falls back to "localhost".
    if (gethostname(Name, sizeof(Name) - 1) != 0) return {};
    std::string Result(Name);
    if (auto Dot = Result.find('.'); Dot != std::string::npos) Result.resize(Dot);
    // Domain part cut at the first dot, then at most 15 characters: "printroom-server-01.local"
    // becomes "printroom-server-01", then "printroom-serve".
    if (Result.size() > 15) Result.resize(15);
    return Result;
}

std::string Trim(const std::string& S) {
    size_t B = S.find_first_not_of(" \t\r\n");
    // A text of only whitespace, or an empty one, gives an empty string.
    if (B == std::string::npos) return {};
    size_t E = S.find_last_not_of(" \t\r\n");
    return S.substr(B, E - B + 1);
}

// The envelope addresses of a recipient text: items separated by commas or
// semicolons; of "Name <address>" only the address is used.
std::vector<std::string> EnvelopeAddresses(const std::string& Recipients) {
    std::vector<std::string> Result;
    std::string Item;
    // A double quote toggles Quoted, so commas and semicolons inside quotes do not split. The
    // quote itself is kept in the item, and an unclosed quote joins the rest of the text into one
    // item.
    bool Quoted = false;
    auto Flush = [&] {
        std::string Address = Trim(Item);
        if (auto Lt = Address.rfind('<'); Lt != std::string::npos) {
            auto Gt = Address.find('>', Lt);
            Address = Trim(Address.substr(Lt + 1, Gt == std::string::npos ? std::string::npos : Gt - Lt - 1));
        }
        if (!Address.empty()) Result.push_back(HeaderSafe(Address));
        Item.clear();
    };
    for (char C : Recipients) {
        if (C == '"') Quoted = !Quoted;
        if (!Quoted && (C == ',' || C == ';')) {
            Flush();
            continue;
        }
        Item += C;
    }
    Flush();
    return Result;
}

std::string ContentTypeOf(const std::string& Path) {
    std::string Ext = std::filesystem::path(Path).extension().string();
    // The extension is lowercased first, so ".CSV" maps to text/csv. A file with no extension gets
    // application/octet-stream.
    std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return std::tolower(C); });
    if (Ext == ".csv") return "text/csv";
    if (Ext == ".html" || Ext == ".htm") return "text/html";
    return "application/octet-stream";
}

const char* AuthMechanism(TSmtpAuthType Type) {
    // The names are the values curl accepts after "AUTH=" in CURLOPT_LOGIN_OPTIONS. nullptr means
    // no login is configured at all. CRAM-SHA1 is mapped, but SendQueue stops before it is ever
    // used.
    switch (Type) {
        case atAuthPlain:
            return "PLAIN";
        case atAuthLogin:
            return "LOGIN";
        case atAuthCramMD5:
            return "CRAM-MD5";
        case atAuthCramSha1:
            return "CRAM-SHA1";
        case atAuthNtlm:
            return "NTLM";
        default:
            return nullptr;
    }
}

// These deleters let unique_ptr free each curl object on every return path and on exceptions.
struct TCurlDeleter {
    void operator()(CURL* C) const { curl_easy_cleanup(C); }
};
struct TMultiDeleter {
    void operator()(CURLM* M) const { curl_multi_cleanup(M); }
};
struct TSlistDeleter {
    void operator()(curl_slist* L) const { curl_slist_free_all(L); }
};
struct TMimeDeleter {
    void operator()(curl_mime* M) const { curl_mime_free(M); }
};
using TCurlPtr = std::unique_ptr<CURL, TCurlDeleter>;
using TMultiPtr = std::unique_ptr<CURLM, TMultiDeleter>;
using TSlistPtr = std::unique_ptr<curl_slist, TSlistDeleter>;
using TMimePtr = std::unique_ptr<curl_mime, TMimeDeleter>;

void Append(TSlistPtr& List, const std::string& Line) {
    // curl_slist_append returns the head of the grown list, which is the old head when the list
    // was not empty, or NULL with the old list left intact.
    curl_slist* Grown = curl_slist_append(List.get(), Line.c_str());
    if (!Grown) throw ESeriousError("Out of memory building the mail headers");
    // Release before reset, so reset does not free the old head that Grown may still be. On
    // failure the throw leaves List owning the unchanged list.
    List.release();
    List.reset(Grown);
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<std::string> SplitBodyLines(const std::string& Text) {
    // CR, LF or CRLF each end one line, and the LF of a CRLF is skipped so it does not add an
    // empty line. "a\r\nb\n\nc" gives ["a","b","","c"].
    std::vector<std::string> Lines;
    std::string Line;
    for (size_t I = 0; I < Text.size(); ++I) {
        char C = Text[I];
        if (C == '\r' || C == '\n') {
            Lines.push_back(Line);
            Line.clear();
            if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
        } else {
            Line += C;
        }
    }
    // A trailing line break adds no empty last line ("a\n" gives ["a"]), and an empty text gives
    // no lines.
    if (!Line.empty()) Lines.push_back(Line);
    return Lines;
}

TSmtpMessage::TSmtpMessage(std::string Recipients, std::string Subject, std::vector<std::string> Attachments,
                           const std::string& Body)
    : Recipients(std::move(Recipients)),
      Subject(std::move(Subject)),
      Body(SplitBodyLines(Body)),
      Attachments(std::move(Attachments)) {}

TSmtpMessage::~TSmtpMessage() {
    // The message owns its attachment files and deletes them when it is destroyed, that is after a
    // successful send or when the queue is cleared. Errors are ignored through the error_code. A
    // message whose send failed stays queued with its files.
    for (const auto& Path : Attachments) {
        std::error_code Ec;
        std::filesystem::remove(Path, Ec);
    }
}

// ---------------------------------------------------------------------------
// One SMTP conversation: a curl handle whose connection carries every message
// sent through it, and what the protocol trace told about the last failure.

struct TMailer::TConversation {
    TMailer& Mailer;
    TCurlPtr Curl;
    // curl writes a detailed failure text here. ResetTrace empties it, so text from an earlier
    // message is never reported.
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    std::string LastCommand;    // the verb of the last command sent
    std::string FailedCommand;  // the command of the last 4xx/5xx reply
    std::string FailedReply;    // that reply
    // Set once QUIT is sent; replies after that are not treated as failures.
    bool Quitting = false;
    // Written by ShouldStop at each settings check, and read by SendQueue to tell a settings abort
    // from a real failure.
    bool SettingsChanged = false;
    curl_socket_t Socket = CURL_SOCKET_BAD;  // the connection's socket, once opened
    // Starts at construction, so the first settings comparison happens about a second into the
    // conversation.
    std::chrono::steady_clock::time_point LastSettingsCheck = std::chrono::steady_clock::now();

    // Declared after the easy handle: cleaned up first, which ends the
    // cached connection with QUIT.
    TMultiPtr Multi;

    explicit TConversation(TMailer& Mailer)
        : Mailer(Mailer), Curl(curl_easy_init()), Multi(curl_multi_init()) {
        // If the constructor throws, whichever handle was created is still freed by its unique_ptr
        // member.
        if (!Curl || !Multi) throw ESeriousError("Cannot create the SMTP client");
    }

    // Called before each message, so that a failure is blamed on the command of this message only.
    void ResetTrace() {
        LastCommand.clear();
        FailedCommand.clear();
        FailedReply.clear();
        Quitting = false;
        ErrorBuffer[0] = '\0';
    }

    // The SMTP verb of a command line; AUTH continuation lines keep AUTH.
    void NoteCommand(const std::string& Line) {
        static const char* const Verbs[] = {"EHLO",    "HELO", "STARTTLS", "AUTH", "MAIL FROM",
                                            "RCPT TO", "DATA", "QUIT",     "RSET", "NOOP"};
        std::string Upper = Line;
        std::transform(Upper.begin(), Upper.end(), Upper.begin(),
                       [](unsigned char C) { return std::toupper(C); });
        for (const char* Verb : Verbs)
            if (Upper.rfind(Verb, 0) == 0) {
                LastCommand = Verb;
                if (LastCommand == "QUIT") Quitting = true;
                return;
            }
    }

    void NoteReply(const std::string& Line) {
        // A reply that starts with 4 or 5 is recorded. In a multi-line reply such as "535-..."
        // followed by "535 ...", the last line wins. A failure before any command, such as a 554
        // greeting, is charged to CONNECT.
        if (Quitting || Line.size() < 3) return;
        if (Line[0] == '4' || Line[0] == '5') {
            FailedCommand = LastCommand.empty() ? "CONNECT" : LastCommand;
            FailedReply = Trim(Line);
        }
    }

    // Runs as curl's debug callback because CURLOPT_VERBOSE is on. Outgoing command data and
    // incoming replies may each carry several lines, which are split at LF. A CR left at the end
    // does not disturb the prefix test, and Trim removes it from replies. Returning 0 is what curl
    // requires.
    static int Trace(CURL*, curl_infotype Type, char* Data, size_t Size, void* User) {
        auto* Self = static_cast<TConversation*>(User);
        std::string Text(Data, Size);
        // Only protocol lines are looked at; the message itself never is, and
        // of a command only its verb is kept (AUTH lines carry credentials).
        if (Type == CURLINFO_HEADER_OUT) {
            size_t Start = 0;
            while (Start < Text.size()) {
                size_t End = Text.find('\n', Start);
                Self->NoteCommand(
                    Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
                if (End == std::string::npos) break;
                Start = End + 1;
            }
        } else if (Type == CURLINFO_HEADER_IN) {
            size_t Start = 0;
            while (Start < Text.size()) {
                size_t End = Text.find('\n', Start);
                Self->NoteReply(
                    Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
                if (End == std::string::npos) break;
                Start = End + 1;
            }
        }
        return 0;
    }

    // curl calls this after it creates a socket and before it connects; CURL_SOCKOPT_OK lets the
    // connection go on.
    static int SocketOpened(void* User, curl_socket_t Socket, curlsocktype) {
        static_cast<TConversation*>(User)->Socket = Socket;
        return CURL_SOCKOPT_OK;
    }

    // True when the conversation must end now: the mailer stops, or (looked
    // at once a second) the settings were changed.
    bool ShouldStop() {
        // A stop is honoured at once. Settings are read at most once a second, because
        // ReadSettings may be costly.
        if (Mailer.FTerminated.load()) return true;
        auto Now = std::chrono::steady_clock::now();
        if (Now - LastSettingsCheck < std::chrono::seconds(1)) return false;
        LastSettingsCheck = Now;
        try {
            // Each check overwrites SettingsChanged, so settings that return to the values in use
            // clear it again.
            SettingsChanged = SmtpParamsDiffer(Mailer.ReadSettings(), Mailer.FSettings);
        } catch (...) {
            // Unreadable settings change nothing here; the next tick reports them.
        }
        return SettingsChanged;
    }

    // One message through the multi interface, so that a stop or a change of
    // settings is seen within a fifth of a second whatever the server does.
    CURLcode Perform() {
        CURLcode Result = CURLE_OK;
        // The easy handle is added for this message only and removed at the end, so it can be
        // added again for the next one.
        if (curl_multi_add_handle(Multi.get(), Curl.get()) != CURLM_OK) return CURLE_FAILED_INIT;
        while (true) {
            int Running = 0;
            if (curl_multi_perform(Multi.get(), &Running) != CURLM_OK) {
                Result = CURLE_FAILED_INIT;
                break;
            }
            if (Running == 0) {
                int Left = 0;
                while (CURLMsg* Msg = curl_multi_info_read(Multi.get(), &Left))
                    if (Msg->msg == CURLMSG_DONE) Result = Msg->data.result;
                break;
            }
            if (ShouldStop()) {
                // The connection is given up: shut down, so that closing it
                // does not wait for an answer to QUIT from a stalled server.
                if (Socket != CURL_SOCKET_BAD) shutdown(Socket, SHUT_RDWR);
                Result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            // Waits up to 200 ms for socket activity; this bounds how late a stop or settings
            // change is noticed.
            curl_multi_poll(Multi.get(), nullptr, 0, 200, nullptr);
        }
        curl_multi_remove_handle(Multi.get(), Curl.get());
        return Result;
    }

    // The failure text: "%s error %s" with the server's reply, or "%s error %d"
    // with curl's code (and its explanation) when no reply says why.
    std::string FailureText(CURLcode Code) const {
        // With a reply: "RCPT TO error 550 5.1.1 unknown user". Without one, a refused connection
        // before any command gives "CONNECT error 7 (...)" with curl's detail text.
        if (!FailedReply.empty()) return fmt::format("{} error {}", FailedCommand, FailedReply);
        std::string Command = LastCommand.empty() ? "CONNECT" : LastCommand;
        // A refused login or failed TLS upgrade is named after its step, whatever command was sent
        // last.
        if (Code == CURLE_LOGIN_DENIED) Command = "AUTH";
        if (Code == CURLE_USE_SSL_FAILED) Command = "STARTTLS";
        std::string Detail = ErrorBuffer[0] ? std::string(ErrorBuffer) : curl_easy_strerror(Code);
        return fmt::format("{} error {} ({})", Command, static_cast<int>(Code), Detail);
    }
};

// ---------------------------------------------------------------------------

std::unique_ptr<TMailer> Mailer;

// The sign-on name is read once and used both for EHLO and in Message-IDs.
TMailer::TMailer() : FSignOnName(ComputerName()) {
    EnsureCurl();
    // With no Config the parameters are empty, so Tick finds no server and nothing is sent.
    FSettingsProvider = [] { return Config ? Config->GetSmtpParams() : TSmtpParams{}; };
    // lmInfo and lmWarning keep their level; every other type is logged as an error. Nothing is
    // logged when Logger is null.
    FLogSink = [](TLogMessageType Type, const std::string& Message) {
        if (!Logger) return;
        switch (Type) {
            case lmInfo:
                Logger->LogInfo(Message);
                break;
            case lmWarning:
                Logger->LogWarning(Message);
                break;
            default:
                Logger->LogError(Message);
                break;
        }
    };
}

TMailer::~TMailer() {
    FTerminated = true;
    {
        // Notifying while holding FWakeLock keeps the wake-up from falling between the thread's
        // check of FTerminated and its wait.
        std::lock_guard<std::mutex> Lock(FWakeLock);
        FWake.notify_all();
    }
    // Join before touching the queue: SendQueue holds a raw pointer to the head message outside
    // the lock.
    if (FThread.joinable()) FThread.join();
    size_t Discarded;
    {
        std::lock_guard<std::mutex> Lock(FQueueLock);
        Discarded = FQueue.size();
    }
    if (Discarded > 0) {
        try {
            // Counted like a send error, so the message goes to the warning log.
            LogCounted(fmt::format("{} queued messages discarded due to shutdown", Discarded));
        } catch (...) {
            // The logger may already be gone at process end; the queue goes anyway.
        }
    }
    std::lock_guard<std::mutex> Lock(FQueueLock);
    // Clearing destroys the messages, which also deletes their attachment files.
    FQueue.clear();
}

void TMailer::Start() {
    // A second call does nothing while the thread is still joinable.
    if (FThread.joinable()) return;
    FThread = std::thread([this] { Execute(); });
}

void TMailer::QueueMessage(const std::string& Recipients, const std::string& Subject,
                           const std::vector<std::string>& Attachments, const std::string& Body) {
    // Built outside the lock, since splitting the body needs no shared state. The named attachment
    // files become owned by the queue.
    auto Message = std::make_unique<TSmtpMessage>(Recipients, Subject, Attachments, Body);
    std::lock_guard<std::mutex> Lock(FQueueLock);
    FQueue.push_back(std::move(Message));
}

void TMailer::SetSettingsProvider(TSettingsProvider Provider) { FSettingsProvider = std::move(Provider); }
void TMailer::SetLogSink(TLogSink Sink) { FLogSink = std::move(Sink); }
void TMailer::SetCAFile(const std::string& Path) { FCAFile = Path; }
// Read by the mailer thread at each wait.
void TMailer::SetTickInterval(std::chrono::milliseconds Interval) { FTickInterval = Interval; }
// Read when each conversation is set up.
void TMailer::SetTimeout(std::chrono::seconds Timeout) { FTimeout = Timeout; }

int32_t TMailer::QueueCount() const {
    std::lock_guard<std::mutex> Lock(FQueueLock);
    return static_cast<int32_t>(FQueue.size());
}

std::string TMailer::Host() const {
    // FHost and FPort are written by ApplySettings on the mailer thread, so callers on other
    // threads get copies taken under the lock.
    std::lock_guard<std::mutex> Lock(FStateLock);
    return FHost;
}

std::string TMailer::Port() const {
    std::lock_guard<std::mutex> Lock(FStateLock);
    return FPort;
}

std::string TMailer::FromHeader() const {
    std::lock_guard<std::mutex> Lock(FStateLock);
    // Without a configured name, a fixed display name is used. A non-ASCII name becomes an encoded
    // word, and HeaderSafe also strips CR and LF from the address.
    std::string Name = FSettings.SmtpFromName.empty() ? "Quorvel" : FSettings.SmtpFromName;
    return HeaderSafe(fmt::format("{} <{}>", EncodeWord(Name), FSettings.SmtpFromAddr));
}

void TMailer::Log(TLogMessageType Type, const std::string& Message) {
    if (FLogSink) FLogSink(Type, Message);
}

void TMailer::LogCounted(const std::string& Message) {
    Log(lmWarning, Message);
    // Every counted message moves the mailer toward MaxErrors, after which Tick pauses sending.
    ++FErrorCount;
}

TSmtpParams TMailer::ReadSettings() { return FSettingsProvider ? FSettingsProvider() : TSmtpParams{}; }

void TMailer::Execute() {
    try {
        while (!FTerminated.load()) {
            {
                std::unique_lock<std::mutex> Lock(FWakeLock);
                // Sleeps for one tick interval, returning early only when the destructor sets
                // FTerminated.
                FWake.wait_for(Lock, FTickInterval, [this] { return FTerminated.load(); });
            }
            if (FTerminated.load()) break;
            try {
                Tick();
            } catch (const std::exception& E) {
                // An exception inside one tick is logged without counting, and the loop goes on to
                // the next tick.
                Log(lmError, std::string("Unhandled exception in SMTP loop: ") + E.what());
            }
        }
    } catch (const std::exception& E) {
        // Only exceptions thrown outside Tick, for example by Log itself, reach here; they end the
        // thread.
        LogCounted(std::string("Mailer exception: ") + E.what());
    }
}

void TMailer::ApplySettings(const TSmtpParams& Params) {
    std::lock_guard<std::mutex> Lock(FStateLock);
    FSettings = Params;
    const std::string& Server = Params.SmtpServer;
    // The first colon splits host and port: "mail.x.test:587" gives host "mail.x.test" and port
    // "587".
    if (auto Colon = Server.find(':'); Colon != std::string::npos) {
        FHost = Server.substr(0, Colon);
        FPort = Server.substr(Colon + 1);
    } else {
        FHost = Server;  // the port keeps its current value
    }
}

void TMailer::Tick() {
    TSmtpParams Params = ReadSettings();
    // Settings are re-read on every tick, so a change takes effect without a restart.
    if (SmtpParamsDiffer(Params, FSettings)) ApplySettings(Params);

    if (FErrorCount.load() >= MaxErrors) {
        // The warning is logged only on the first tick of a give-up period.
        if (FGiveUpTicks.load() == 0)
            Log(lmWarning, fmt::format("Giving up after {} SMTP errors", FErrorCount.load()));
        // Recovery comes on the GiveUpPeriod-th tick after the limit is reached. That tick still
        // sends nothing; sending resumes on the next one.
        if (++FGiveUpTicks >= GiveUpPeriod) {
            Log(lmInfo, fmt::format("Recovering after {} SMTP errors", FErrorCount.load()));
            FErrorCount = 0;
            FGiveUpTicks = 0;
        }
        return;
    }
    {
        std::lock_guard<std::mutex> Lock(FQueueLock);
        // Without a server or a sender address, messages stay queued until both are set.
        if (FQueue.empty() || FSettings.SmtpServer.empty() || FSettings.SmtpFromAddr.empty()) return;
    }
    SendQueue();
}

// One conversation per call, working from the head of the queue. Any failure ends it and leaves
// the failing message at the head, to be tried again on a later tick.
void TMailer::SendQueue() {
    if (FSettings.SmtpAuthType == atAuthCramSha1) {
        // libcurl offers no CRAM-SHA1; another mechanism is never used instead.
        LogCounted("SMTP request error: AUTH error CRAM-SHA1 authentication is not available");
        // Counted on every tick, and the whole queue waits until the mechanism is changed.
        return;
    }
    // The lists and MIME trees handed to curl outlive its handle, whose
    // clean-up ends the connection with QUIT.
    std::vector<TSlistPtr> Lists;
    std::vector<TMimePtr> Mimes;
    TConversation Conversation(*this);
    CURL* Curl = Conversation.Curl.get();

    std::string Host, Port;
    {
        std::lock_guard<std::mutex> Lock(FStateLock);
        Host = FHost;
        Port = FPort;
    }
    // TLS connects with implicit TLS; STARTTLS upgrades a plain connection (see below); any other
    // type stays plain.
    const char* Scheme = FSettings.SmtpConnType == scTLS ? "smtps" : "smtp";
    // The URL's path is the name sent with EHLO.
    std::string Url = fmt::format("{}://{}:{}/{}", Scheme, Host, Port, FSignOnName);
    std::string From = FromHeader();

    curl_easy_setopt(Curl, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, Conversation.ErrorBuffer);
    // Needed for curl to call the debug callback that records commands and replies.
    curl_easy_setopt(Curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(Curl, CURLOPT_DEBUGFUNCTION, &TConversation::Trace);
    curl_easy_setopt(Curl, CURLOPT_DEBUGDATA, &Conversation);
    // Stops curl from using signals for its timeouts, which would disturb the other threads of the
    // process.
    curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Curl, CURLOPT_SOCKOPTFUNCTION, &TConversation::SocketOpened);
    curl_easy_setopt(Curl, CURLOPT_SOCKOPTDATA, &Conversation);
    curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(FTimeout.count()));
    // A transfer slower than 1 byte a second for FTimeout seconds is aborted as stalled.
    curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(FTimeout.count()));
    // curl copies string options, so the temporary from HeaderSafe may end with the statement.
    curl_easy_setopt(Curl, CURLOPT_MAIL_FROM, HeaderSafe(FSettings.SmtpFromAddr).c_str());
    if (FSettings.SmtpConnType == scStartTLS)
        curl_easy_setopt(Curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!FCAFile.empty()) curl_easy_setopt(Curl, CURLOPT_CAINFO, FCAFile.c_str());
    std::string LoginOptions;
    // A user name and password are given only when a mechanism is configured; the option string
    // looks like "AUTH=PLAIN".
    if (const char* Mechanism = AuthMechanism(FSettings.SmtpAuthType)) {
        LoginOptions = std::string("AUTH=") + Mechanism;
        curl_easy_setopt(Curl, CURLOPT_USERNAME, FSettings.SmtpUserName.c_str());
        curl_easy_setopt(Curl, CURLOPT_PASSWORD, FSettings.SmtpPassword.c_str());
        curl_easy_setopt(Curl, CURLOPT_LOGIN_OPTIONS, LoginOptions.c_str());
    }

    while (!FTerminated.load()) {
        TSmtpMessage* Head;
        {
            std::lock_guard<std::mutex> Lock(FQueueLock);
            if (FQueue.empty()) break;
            // The message itself is on the heap, so the pointer stays valid while other threads
            // push to the back of the queue.
            Head = FQueue.front().get();  // only this thread removes messages
        }
        Conversation.ResetTrace();

        TSlistPtr Recipients;
        for (const auto& Address : EnvelopeAddresses(Head->Recipients)) Append(Recipients, Address);
        // A message without any usable address is counted and blocks the queue.
        if (!Recipients) {
            LogCounted("SMTP request error: RCPT TO error no recipient address in \"" +
                       HeaderSafe(Head->Recipients) + "\"");
            return;
        }
        TSlistPtr Headers;
        // The date is taken at send time, not when the message was queued.
        Append(Headers, "Date: " + MailDate(std::time(nullptr)));
        Append(Headers, "From: " + From);
        Append(Headers, "To: " + HeaderSafe(Head->Recipients));
        // Line breaks are removed before encoding, so none end up hidden in the base64.
        Append(Headers, "Subject: " + EncodeWord(HeaderSafe(Head->Subject)));
        // 16 random hex digits, the current epoch seconds and the sign-on name.
        Append(Headers, fmt::format("Message-ID: <{}.{}@{}>", RandomHex(8), std::time(nullptr),
                                    FSignOnName.empty() ? "localhost" : FSignOnName));

        TMimePtr Mime(curl_mime_init(Curl));
        std::string Body;
        // Lines are joined with CRLF: ["a","","b"] becomes "a\r\n\r\nb\r\n".
        for (const auto& Line : Head->Body) Body += Line + "\r\n";
        curl_mimepart* Text = curl_mime_addpart(Mime.get());
        curl_mime_data(Text, Body.c_str(), Body.size());
        curl_mime_type(Text, "text/plain; charset=utf-8");
        // Quoted-printable keeps long or 8-bit lines within SMTP's line limits.
        curl_mime_encoder(Text, "quoted-printable");
        for (const auto& Path : Head->Attachments) {
            curl_mimepart* Part = curl_mime_addpart(Mime.get());
            // Fails when the file cannot be accessed; the message stays queued together with its
            // files.
            if (curl_mime_filedata(Part, Path.c_str()) != CURLE_OK) {
                LogCounted("SMTP request error: DATA error cannot read attachment \"" + Path + "\"");
                return;
            }
            curl_mime_type(Part, ContentTypeOf(Path).c_str());
            curl_mime_encoder(Part, "base64");
        }

        // curl keeps these pointers rather than copies, so the objects move into Lists and Mimes
        // and live until the conversation ends. Moving a unique_ptr does not change the address.
        curl_easy_setopt(Curl, CURLOPT_MAIL_RCPT, Recipients.get());
        curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, Headers.get());
        curl_easy_setopt(Curl, CURLOPT_MIMEPOST, Mime.get());
        Lists.push_back(std::move(Recipients));
        Lists.push_back(std::move(Headers));
        Mimes.push_back(std::move(Mime));

        CURLcode Code = Conversation.Perform();
        // An abort for a stop or a settings change is not counted as an error.
        if (Code == CURLE_ABORTED_BY_CALLBACK && (Conversation.SettingsChanged || FTerminated.load())) {
            // The head message is sent again from the start with the new settings.
            return;
        }
        if (Code != CURLE_OK) {
            LogCounted("SMTP request error: " + Conversation.FailureText(Code));
            return;
        }
        // Sent: the message goes (with its attachment files); the next one, if
        // any, follows on the same connection.
        std::unique_ptr<TSmtpMessage> Done;
        {
            std::lock_guard<std::mutex> Lock(FQueueLock);
            Done = std::move(FQueue.front());
            // Done is destroyed after the lock is released, so deleting the attachment files does
            // not block QueueMessage.
            FQueue.pop_front();
        }
    }
}
