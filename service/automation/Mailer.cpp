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

std::once_flag CurlInitOnce;

void EnsureCurl() {
    std::call_once(CurlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header values never carry line breaks: a CR or LF in a subject or address
// would start a header of its own.
std::string HeaderSafe(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') result += c;
    return result;
}

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Base64(const std::string& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// An 8-bit header text as an RFC 2047 encoded word (plain ASCII stays as it is).
std::string EncodeWord(const std::string& text) {
    if (IsAscii(text)) return text;
    return "=?utf-8?B?" + Base64(text) + "?=";
}

// The date header in the fixed English form that mail requires, local time.
std::string MailDate(std::time_t t) {
    static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&t, &tm);
    long offset = tm.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} {}{:02d}{:02d}", Days[tm.tm_wday],
                       tm.tm_mday, Months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                       sign, offset / 60, offset % 60);
}

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1)
        for (auto& b : buffer) b = static_cast<unsigned char>(std::rand());
    std::string out;
    for (unsigned char b : buffer) out += fmt::format("{:02x}", b);
    return out;
}

std::string ComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) return {};
    std::string result(name);
    if (auto dot = result.find('.'); dot != std::string::npos) result.resize(dot);
    if (result.size() > 15) result.resize(15);
    return result;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The envelope addresses of a recipient text: items separated by commas or
// semicolons; of "Name <address>" only the address is used.
std::vector<std::string> EnvelopeAddresses(const std::string& recipients) {
    std::vector<std::string> result;
    std::string item;
    bool quoted = false;
    auto flush = [&] {
        std::string address = Trim(item);
        if (auto lt = address.rfind('<'); lt != std::string::npos) {
            auto gt = address.find('>', lt);
            address = Trim(address.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1));
        }
        if (!address.empty()) result.push_back(HeaderSafe(address));
        item.clear();
    };
    for (char c : recipients) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ',' || c == ';')) {
            flush();
            continue;
        }
        item += c;
    }
    flush();
    return result;
}

std::string ContentTypeOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".csv") return "text/csv";
    if (ext == ".html" || ext == ".htm") return "text/html";
    return "application/octet-stream";
}

const char* AuthMechanism(TSmtpAuthType type) {
    switch (type) {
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

struct TCurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct TSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct TMimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using TCurlPtr = std::unique_ptr<CURL, TCurlDeleter>;
using TMultiPtr = std::unique_ptr<CURLM, TMultiDeleter>;
using TSlistPtr = std::unique_ptr<curl_slist, TSlistDeleter>;
using TMimePtr = std::unique_ptr<curl_mime, TMimeDeleter>;

void Append(TSlistPtr& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw ESeriousError("Out of memory building the mail headers");
    list.release();
    list.reset(grown);
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<std::string> SplitBodyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

TSmtpMessage::TSmtpMessage(std::string recipients, std::string subject, std::vector<std::string> attachments,
                           const std::string& body)
    : Recipients(std::move(recipients)),
      Subject(std::move(subject)),
      Body(SplitBodyLines(body)),
      Attachments(std::move(attachments)) {}

TSmtpMessage::~TSmtpMessage() {
    for (const auto& path : Attachments) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

// ---------------------------------------------------------------------------
// One SMTP conversation: a curl handle whose connection carries every message
// sent through it, and what the protocol trace told about the last failure.

struct TCoreMailer::TConversation {
    TCoreMailer& Mailer;
    TCurlPtr Curl;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    std::string LastCommand;    // the verb of the last command sent
    std::string FailedCommand;  // the command of the last 4xx/5xx reply
    std::string FailedReply;    // that reply
    bool Quitting = false;
    bool SettingsChanged = false;
    curl_socket_t Socket = CURL_SOCKET_BAD;  // the connection's socket, once opened
    std::chrono::steady_clock::time_point LastSettingsCheck = std::chrono::steady_clock::now();

    // Declared after the easy handle: cleaned up first, which ends the
    // cached connection with QUIT.
    TMultiPtr Multi;

    explicit TConversation(TCoreMailer& mailer)
        : Mailer(mailer), Curl(curl_easy_init()), Multi(curl_multi_init()) {
        if (!Curl || !Multi) throw ESeriousError("Cannot create the SMTP client");
    }

    void ResetTrace() {
        LastCommand.clear();
        FailedCommand.clear();
        FailedReply.clear();
        Quitting = false;
        ErrorBuffer[0] = '\0';
    }

    // The SMTP verb of a command line; AUTH continuation lines keep AUTH.
    void NoteCommand(const std::string& line) {
        static const char* const Verbs[] = {"EHLO",    "HELO", "STARTTLS", "AUTH", "MAIL FROM",
                                            "RCPT TO", "DATA", "QUIT",     "RSET", "NOOP"};
        std::string upper = line;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        for (const char* verb : Verbs)
            if (upper.rfind(verb, 0) == 0) {
                LastCommand = verb;
                if (LastCommand == "QUIT") Quitting = true;
                return;
            }
    }

    void NoteReply(const std::string& line) {
        if (Quitting || line.size() < 3) return;
        if (line[0] == '4' || line[0] == '5') {
            FailedCommand = LastCommand.empty() ? "CONNECT" : LastCommand;
            FailedReply = Trim(line);
        }
    }

    static int Trace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        auto* self = static_cast<TConversation*>(user);
        std::string text(data, size);
        // Only protocol lines are looked at; the message itself never is, and
        // of a command only its verb is kept (AUTH lines carry credentials).
        if (type == CURLINFO_HEADER_OUT) {
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find('\n', start);
                self->NoteCommand(
                    text.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        } else if (type == CURLINFO_HEADER_IN) {
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find('\n', start);
                self->NoteReply(
                    text.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        return 0;
    }

    static int SocketOpened(void* user, curl_socket_t socket, curlsocktype) {
        static_cast<TConversation*>(user)->Socket = socket;
        return CURL_SOCKOPT_OK;
    }

    // True when the conversation must end now: the mailer stops, or (looked
    // at once a second) the settings were changed.
    bool ShouldStop() {
        if (Mailer.FTerminated.load()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now - LastSettingsCheck < std::chrono::seconds(1)) return false;
        LastSettingsCheck = now;
        try {
            SettingsChanged = SmtpParamsDiffer(Mailer.ReadSettings(), Mailer.FSettings);
        } catch (...) {
            // Unreadable settings change nothing here; the next tick reports them.
        }
        return SettingsChanged;
    }

    // One message through the multi interface, so that a stop or a change of
    // settings is seen within a fifth of a second whatever the server does.
    CURLcode Perform() {
        CURLcode result = CURLE_OK;
        if (curl_multi_add_handle(Multi.get(), Curl.get()) != CURLM_OK) return CURLE_FAILED_INIT;
        while (true) {
            int running = 0;
            if (curl_multi_perform(Multi.get(), &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(Multi.get(), &left))
                    if (msg->msg == CURLMSG_DONE) result = msg->data.result;
                break;
            }
            if (ShouldStop()) {
                // The connection is given up: shut down, so that closing it
                // does not wait for an answer to QUIT from a stalled server.
                if (Socket != CURL_SOCKET_BAD) shutdown(Socket, SHUT_RDWR);
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            curl_multi_poll(Multi.get(), nullptr, 0, 200, nullptr);
        }
        curl_multi_remove_handle(Multi.get(), Curl.get());
        return result;
    }

    // The failure text: "%s error %s" with the server's reply, or "%s error %d"
    // with curl's code (and its explanation) when no reply says why.
    std::string FailureText(CURLcode code) const {
        if (!FailedReply.empty()) return fmt::format("{} error {}", FailedCommand, FailedReply);
        std::string command = LastCommand.empty() ? "CONNECT" : LastCommand;
        if (code == CURLE_LOGIN_DENIED) command = "AUTH";
        if (code == CURLE_USE_SSL_FAILED) command = "STARTTLS";
        std::string detail = ErrorBuffer[0] ? std::string(ErrorBuffer) : curl_easy_strerror(code);
        return fmt::format("{} error {} ({})", command, static_cast<int>(code), detail);
    }
};

// ---------------------------------------------------------------------------

std::unique_ptr<TCoreMailer> Mailer;

TCoreMailer::TCoreMailer() : FSignOnName(ComputerName()) {
    EnsureCurl();
    FSettingsProvider = [] { return Config ? Config->GetSmtpParams() : TSmtpParams{}; };
    FLogSink = [](TLogMessageType type, const std::string& message) {
        if (!Logger) return;
        switch (type) {
            case lmInfo:
                Logger->LogInfo(message);
                break;
            case lmWarning:
                Logger->LogWarning(message);
                break;
            default:
                Logger->LogError(message);
                break;
        }
    };
}

TCoreMailer::~TCoreMailer() {
    FTerminated = true;
    {
        std::lock_guard<std::mutex> lock(FWakeLock);
        FWake.notify_all();
    }
    if (FThread.joinable()) FThread.join();
    size_t discarded;
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        discarded = FQueue.size();
    }
    if (discarded > 0) {
        try {
            LogCounted(fmt::format("{} queued messages discarded due to shutdown", discarded));
        } catch (...) {
            // The logger may already be gone at process end; the queue goes anyway.
        }
    }
    std::lock_guard<std::mutex> lock(FQueueLock);
    FQueue.clear();
}

void TCoreMailer::Start() {
    if (FThread.joinable()) return;
    FThread = std::thread([this] { Execute(); });
}

void TCoreMailer::QueueMessage(const std::string& recipients, const std::string& subject,
                               const std::vector<std::string>& attachments, const std::string& body) {
    auto message = std::make_unique<TSmtpMessage>(recipients, subject, attachments, body);
    std::lock_guard<std::mutex> lock(FQueueLock);
    FQueue.push_back(std::move(message));
}

void TCoreMailer::SetSettingsProvider(TSettingsProvider provider) { FSettingsProvider = std::move(provider); }
void TCoreMailer::SetLogSink(TLogSink sink) { FLogSink = std::move(sink); }
void TCoreMailer::SetCAFile(const std::string& path) { FCAFile = path; }
void TCoreMailer::SetTickInterval(std::chrono::milliseconds interval) { FTickInterval = interval; }
void TCoreMailer::SetTimeout(std::chrono::seconds timeout) { FTimeout = timeout; }

int32_t TCoreMailer::QueueCount() const {
    std::lock_guard<std::mutex> lock(FQueueLock);
    return static_cast<int32_t>(FQueue.size());
}

std::string TCoreMailer::Host() const {
    std::lock_guard<std::mutex> lock(FStateLock);
    return FHost;
}

std::string TCoreMailer::Port() const {
    std::lock_guard<std::mutex> lock(FStateLock);
    return FPort;
}

std::string TCoreMailer::FromHeader() const {
    std::lock_guard<std::mutex> lock(FStateLock);
    std::string name = FSettings.SmtpFromName.empty() ? "Quorvel" : FSettings.SmtpFromName;
    return HeaderSafe(fmt::format("{} <{}>", EncodeWord(name), FSettings.SmtpFromAddr));
}

void TCoreMailer::Log(TLogMessageType type, const std::string& message) {
    if (FLogSink) FLogSink(type, message);
}

void TCoreMailer::LogCounted(const std::string& message) {
    Log(lmWarning, message);
    ++FErrorCount;
}

TSmtpParams TCoreMailer::ReadSettings() { return FSettingsProvider ? FSettingsProvider() : TSmtpParams{}; }

void TCoreMailer::Execute() {
    try {
        while (!FTerminated.load()) {
            {
                std::unique_lock<std::mutex> lock(FWakeLock);
                FWake.wait_for(lock, FTickInterval, [this] { return FTerminated.load(); });
            }
            if (FTerminated.load()) break;
            try {
                Tick();
            } catch (const std::exception& e) {
                Log(lmError, std::string("Unhandled exception in SMTP loop: ") + e.what());
            }
        }
    } catch (const std::exception& e) {
        LogCounted(std::string("Mailer exception: ") + e.what());
    }
}

void TCoreMailer::ApplySettings(const TSmtpParams& params) {
    std::lock_guard<std::mutex> lock(FStateLock);
    FSettings = params;
    const std::string& server = params.SmtpServer;
    if (auto colon = server.find(':'); colon != std::string::npos) {
        FHost = server.substr(0, colon);
        FPort = server.substr(colon + 1);
    } else {
        FHost = server;  // the port keeps its current value
    }
}

void TCoreMailer::Tick() {
    TSmtpParams params = ReadSettings();
    if (SmtpParamsDiffer(params, FSettings)) ApplySettings(params);

    if (FErrorCount.load() >= MaxErrors) {
        if (FGiveUpTicks.load() == 0)
            Log(lmWarning, fmt::format("Giving up after {} SMTP errors", FErrorCount.load()));
        if (++FGiveUpTicks >= GiveUpPeriod) {
            Log(lmInfo, fmt::format("Recovering after {} SMTP errors", FErrorCount.load()));
            FErrorCount = 0;
            FGiveUpTicks = 0;
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        if (FQueue.empty() || FSettings.SmtpServer.empty() || FSettings.SmtpFromAddr.empty()) return;
    }
    SendQueue();
}

void TCoreMailer::SendQueue() {
    if (FSettings.SmtpAuthType == atAuthCramSha1) {
        // libcurl offers no CRAM-SHA1; another mechanism is never used instead.
        LogCounted("SMTP request error: AUTH error CRAM-SHA1 authentication is not available");
        return;
    }
    // The lists and MIME trees handed to curl outlive its handle, whose
    // clean-up ends the connection with QUIT.
    std::vector<TSlistPtr> lists;
    std::vector<TMimePtr> mimes;
    TConversation conversation(*this);
    CURL* curl = conversation.Curl.get();

    std::string host, port;
    {
        std::lock_guard<std::mutex> lock(FStateLock);
        host = FHost;
        port = FPort;
    }
    const char* scheme = FSettings.SmtpConnType == scTLS ? "smtps" : "smtp";
    // The URL's path is the name sent with EHLO.
    std::string url = fmt::format("{}://{}:{}/{}", scheme, host, port, FSignOnName);
    std::string from = FromHeader();

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, conversation.ErrorBuffer);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &TConversation::Trace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &conversation);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &TConversation::SocketOpened);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &conversation);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(FTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(FTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, HeaderSafe(FSettings.SmtpFromAddr).c_str());
    if (FSettings.SmtpConnType == scStartTLS)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!FCAFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, FCAFile.c_str());
    std::string loginOptions;
    if (const char* mechanism = AuthMechanism(FSettings.SmtpAuthType)) {
        loginOptions = std::string("AUTH=") + mechanism;
        curl_easy_setopt(curl, CURLOPT_USERNAME, FSettings.SmtpUserName.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, FSettings.SmtpPassword.c_str());
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, loginOptions.c_str());
    }

    while (!FTerminated.load()) {
        TSmtpMessage* head;
        {
            std::lock_guard<std::mutex> lock(FQueueLock);
            if (FQueue.empty()) break;
            head = FQueue.front().get();  // only this thread removes messages
        }
        conversation.ResetTrace();

        TSlistPtr recipients;
        for (const auto& address : EnvelopeAddresses(head->Recipients)) Append(recipients, address);
        if (!recipients) {
            LogCounted("SMTP request error: RCPT TO error no recipient address in \"" +
                       HeaderSafe(head->Recipients) + "\"");
            return;
        }
        TSlistPtr headers;
        Append(headers, "Date: " + MailDate(std::time(nullptr)));
        Append(headers, "From: " + from);
        Append(headers, "To: " + HeaderSafe(head->Recipients));
        Append(headers, "Subject: " + EncodeWord(HeaderSafe(head->Subject)));
        Append(headers, fmt::format("Message-ID: <{}.{}@{}>", RandomHex(8), std::time(nullptr),
                                    FSignOnName.empty() ? "localhost" : FSignOnName));

        TMimePtr mime(curl_mime_init(curl));
        std::string body;
        for (const auto& line : head->Body) body += line + "\r\n";
        curl_mimepart* text = curl_mime_addpart(mime.get());
        curl_mime_data(text, body.c_str(), body.size());
        curl_mime_type(text, "text/plain; charset=utf-8");
        curl_mime_encoder(text, "quoted-printable");
        for (const auto& path : head->Attachments) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            if (curl_mime_filedata(part, path.c_str()) != CURLE_OK) {
                LogCounted("SMTP request error: DATA error cannot read attachment \"" + path + "\"");
                return;
            }
            curl_mime_type(part, ContentTypeOf(path).c_str());
            curl_mime_encoder(part, "base64");
        }

        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
        lists.push_back(std::move(recipients));
        lists.push_back(std::move(headers));
        mimes.push_back(std::move(mime));

        CURLcode code = conversation.Perform();
        if (code == CURLE_ABORTED_BY_CALLBACK && (conversation.SettingsChanged || FTerminated.load())) {
            // The head message is sent again from the start with the new settings.
            return;
        }
        if (code != CURLE_OK) {
            LogCounted("SMTP request error: " + conversation.FailureText(code));
            return;
        }
        // Sent: the message goes (with its attachment files); the next one, if
        // any, follows on the same connection.
        std::unique_ptr<TSmtpMessage> done;
        {
            std::lock_guard<std::mutex> lock(FQueueLock);
            done = std::move(FQueue.front());
            FQueue.pop_front();
        }
    }
}
