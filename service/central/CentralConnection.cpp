#include "CentralConnection.h"

#include <libpq-fe.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <pqxx/connection>
#include <pqxx/except>
#include <regex>

namespace {

bool IsURI(const std::string& ConnInfo) {
    return ConnInfo.rfind("postgresql://", 0) == 0 || ConnInfo.rfind("postgres://", 0) == 0;
}

// A value in single quotes for a key=value connection string.
std::string QuotedValue(const std::string& Value) {
    std::string Result = "'";
    for (char C : Value) {
        if (C == '\'' || C == '\\') Result += '\\';
        Result += C;
    }
    return Result + "'";
}

std::string PercentEncoded(const std::string& Value) {
    static const char* const Hex = "0123456789ABCDEF";
    std::string Result;
    for (unsigned char C : Value) {
        if (std::isalnum(C) || C == '-' || C == '_' || C == '.' || C == '~') {
            Result += static_cast<char>(C);
        } else {
            Result += '%';
            Result += Hex[C >> 4];
            Result += Hex[C & 15];
        }
    }
    return Result;
}

// What libpq is given: the site's string with this service's defaults and
// the password added.
std::string FullConnInfo(const std::string& ConnInfo, const std::string& Password) {
    const std::map<std::string, std::string> Given = ConnInfoOptions(ConnInfo);
    std::vector<std::pair<std::string, std::string>> Added;
    if (!Given.count("connect_timeout")) Added.emplace_back("connect_timeout", "10");
    if (!Given.count("application_name")) Added.emplace_back("application_name", "QuorvelCore");
    if (!Password.empty()) Added.emplace_back("password", Password);
    std::string Result = ConnInfo;
    if (IsURI(ConnInfo)) {
        char Separator = ConnInfo.find('?') == std::string::npos ? '?' : '&';
        for (const auto& [Key, Value] : Added) {
            Result += Separator + Key + "=" + PercentEncoded(Value);
            Separator = '&';
        }
    } else {
        for (const auto& [Key, Value] : Added) Result += " " + Key + "=" + QuotedValue(Value);
    }
    return Result;
}

std::string Trimmed(std::string Text) {
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r' || Text.back() == ' '))
        Text.pop_back();
    return Text;
}

}  // namespace

std::map<std::string, std::string> ConnInfoOptions(const std::string& ConnInfo) {
    char* Error = nullptr;
    PQconninfoOption* Options = PQconninfoParse(ConnInfo.c_str(), &Error);
    if (!Options) {
        std::string Reason = Error ? Error : "out of memory";
        PQfreemem(Error);
        while (!Reason.empty() && Reason.back() == '\n') Reason.pop_back();
        throw ECentralError(Reason);
    }
    std::map<std::string, std::string> Set;
    for (const PQconninfoOption* Option = Options; Option->keyword; ++Option)
        if (Option->val) Set[Option->keyword] = Option->val;
    PQconninfoFree(Options);
    return Set;
}

std::string RedactedConnInfo(const std::string& ConnInfo) {
    // key=value: password='...' (quotes may hold escaped quotes) or password=word.
    if (IsURI(ConnInfo)) {
        // postgresql://user:secret@host and ?password=secret
        static const std::regex UserInfo(R"(^(postgres(ql)?://[^:/@?]*):[^@/?]*@)");
        static const std::regex Parameter(R"(([?&]password=)[^&]*)");
        return std::regex_replace(std::regex_replace(ConnInfo, UserInfo, "$1:***@"), Parameter, "$1***");
    }
    static const std::regex KeyValue(R"((password\s*=\s*)('([^'\\]|\\.)*'|\S+))");
    return std::regex_replace(ConnInfo, KeyValue, "$1***");
}

std::string ReadCentralPassword(const std::string& FileName) {
    struct stat Info {};
    if (::stat(FileName.c_str(), &Info) != 0)
        throw ECentralError("The central store's password file \"" + FileName +
                            "\" cannot be read: " + std::strerror(errno));
    if (!S_ISREG(Info.st_mode))
        throw ECentralError("The central store's password file \"" + FileName + "\" is not a plain file");
    if ((Info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char Mode[8];
        std::snprintf(Mode, sizeof Mode, "%04o", static_cast<unsigned>(Info.st_mode & 07777));
        throw ECentralError("The central store's password file \"" + FileName + "\" has mode " + Mode +
                            ": other users may read it. Make it mode 0600 (chmod 600 \"" + FileName + "\")");
    }
    std::ifstream In(FileName);
    std::string Line;
    if (!In || !std::getline(In, Line))
        throw ECentralError("The central store's password file \"" + FileName +
                            "\" cannot be read or is empty");
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.empty())
        throw ECentralError("The central store's password file \"" + FileName +
                            "\" is empty: put the password alone on its first line");
    return Line;
}

void RethrowAsCentralError(const std::string& Doing) {
    try {
        throw;
    } catch (const ECentralError&) {
        throw;
    } catch (const pqxx::broken_connection& E) {
        throw ECentralError(Doing + ": the connection was lost: " + Trimmed(E.what()));
    } catch (const pqxx::sql_error& E) {
        std::string Text = Doing + ": " + Trimmed(E.what());
        if (!E.sqlstate().empty()) Text += " (SQLSTATE " + E.sqlstate() + ")";
        throw ECentralError(Text);
    } catch (const std::exception& E) {
        throw ECentralError(Doing + ": " + Trimmed(E.what()));
    }
}

TCentralConnection::TCentralConnection(const TCentralOptions& Options) : FOptions(Options) {
    if (FOptions.ConnInfo.empty()) throw ECentralError("No central store is set");
    const std::string Password =
        FOptions.PasswordFile.empty() ? std::string() : ReadCentralPassword(FOptions.PasswordFile);
    try {
        FConnection = std::make_unique<pqxx::connection>(FullConnInfo(FOptions.ConnInfo, Password));
    } catch (const std::exception& E) {
        std::string Reason = Trimmed(E.what());
        // libpq's texts never carry the password; the string we built does.
        if (!Password.empty())
            for (size_t At = Reason.find(Password); At != std::string::npos; At = Reason.find(Password))
                Reason.replace(At, Password.size(), "***");
        std::string Text =
            "Cannot connect to the central store (" + RedactedConnInfo(FOptions.ConnInfo) + "): " + Reason;
        if (Reason.find("certificate verify failed") != std::string::npos ||
            Reason.find("does not match host name") != std::string::npos)
            Text += " (the server's certificate does not verify against sslrootcert)";
        throw ECentralError(Text);
    }
}

TCentralConnection::~TCentralConnection() = default;

pqxx::connection& TCentralConnection::Raw() { return *FConnection; }

void TCentralConnection::Cancel() noexcept {
    try {
        if (FConnection) FConnection->cancel_query();
    } catch (...) {
        // Nothing to cancel or the server is gone: either way the statement ends.
    }
}
