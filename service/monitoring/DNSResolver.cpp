#include "DNSResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>
#include <cstring>

#include "CommonTypes.h"
#include "Database.h"
#include "ProcessObjects.h"

bool IsIPv4Text(const std::string& text) {
    int digits = 0, dots = 0, others = 0;
    for (unsigned char c : text) {
        if (std::isdigit(c))
            ++digits;
        else if (c == '.')
            ++dots;
        else
            ++others;
    }
    return digits >= 4 && dots == 3 && others == 0;
}

uint32_t TextToIPv4(const std::string& text) { return inet_addr(text.c_str()); }

bool NameResolutionAvailable() {
    static std::atomic<int> state{-1};
    int value = state.load();
    if (value >= 0) return value == 1;
    bool ok = false;
    addrinfo* list = nullptr;
    if (getaddrinfo("localhost", nullptr, nullptr, &list) == 0 && list) {
        char host[NI_MAXHOST];
        ok = getnameinfo(list->ai_addr, list->ai_addrlen, host, sizeof(host), nullptr, 0, 0) == 0;
    }
    if (list) freeaddrinfo(list);
    state.store(ok ? 1 : 0);
    return ok;
}

TDNSResolver::TDNSResolver(TSQLiteDBEx* database) : FDatabase(database) {}

TDNSResolver::~TDNSResolver() {
    std::lock_guard lock(FMutex);
    for (auto& lookup : FLookups)
        if (lookup->Thread.joinable()) lookup->Thread.join();
}

void TDNSResolver::Reap() {
    for (auto it = FLookups.begin(); it != FLookups.end();) {
        if ((*it)->Done.load()) {
            (*it)->Thread.join();
            it = FLookups.erase(it);
        } else {
            ++it;
        }
    }
}

void TDNSResolver::Resolve(const std::string& computerName, int64_t rowID) {
    if (!IsIPv4Text(computerName)) return;
    const uint32_t address = TextToIPv4(computerName);
    if (address == INADDR_NONE || address == 0) return;
    if (!NameResolutionAvailable()) return;
    std::lock_guard lock(FMutex);
    Reap();
    auto lookup = std::make_unique<TLookup>();
    TLookup* raw = lookup.get();
    FLookups.push_back(std::move(lookup));
    raw->Thread = std::thread([this, address, rowID, raw] { Lookup(address, rowID, raw); });
}

void TDNSResolver::Lookup(uint32_t address, int64_t rowID, TLookup* self) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = 0;
    sa.sin_addr.s_addr = address;
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof(sa), host, sizeof(host), nullptr, 0,
                    NI_NOFQDN) == 0) {
        std::string upper;
        icu::UnicodeString::fromUTF8(host).toUpper(icu::Locale::getDefault()).toUTF8String(upper);
        try {
            TSQLiteDBEx* db = FDatabase ? FDatabase : Database.get();
            if (db) {
                TLockGuard<TSQLiteDBEx> lock(*db);
                db->OpenQuery("UPDATE JOB SET COMPUTER_NAME = ? WHERE ROWID = ?");
                db->SetParamAsString(1, upper);
                db->SetParamAsInt64(2, rowID);
                db->Exec();
                db->FreeQuery();
            }
        } catch (const std::exception&) {
            // A failed write leaves the address in place.
        }
    }
    self->Done.store(true);
}
