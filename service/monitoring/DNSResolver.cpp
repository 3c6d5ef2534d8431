/*
 * Looks up host names for job rows whose computer name is an IPv4 address and writes the
 * upper-cased name back into the JOB table. Resolve starts one thread per lookup and keeps it in
 * FLookups. Each finished lookup sets its Done flag; the next Resolve joins and drops those
 * threads, and the destructor joins every thread that remains. Whether name resolution works at
 * all is tested once per process and remembered.
 */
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

bool IsIPv4Text(const std::string& Text) {
    int Digits = 0, Dots = 0, Others = 0;
    for (unsigned char C : Text) {
        if (std::isdigit(C))
            ++Digits;
        else if (C == '.')
            ++Dots;
        else
            ++Others;
    }
    return Digits >= 4 && Dots == 3 && Others == 0;
}

// Network byte order; text inet_addr cannot parse gives INADDR_NONE.
uint32_t TextToIPv4(const std::string& Text) { return inet_addr(Text.c_str()); }

bool NameResolutionAvailable() {
    // -1 means not tested yet, 0 failed, 1 worked.
    static std::atomic<int> State{-1};
    int Value = State.load();
    if (Value >= 0) return Value == 1;
    bool Ok = false;
    addrinfo* List = nullptr;
    if (getaddrinfo("localhost", nullptr, nullptr, &List) == 0 && List) {
        char Host[NI_MAXHOST];
        Ok = getnameinfo(List->ai_addr, List->ai_addrlen, Host, sizeof(Host), nullptr, 0, 0) == 0;
    }
    if (List) freeaddrinfo(List);
    State.store(Ok ? 1 : 0);
    return Ok;
}

TDNSResolver::TDNSResolver(TSQLiteDBEx* Database) : FDatabase(Database) {}

TDNSResolver::~TDNSResolver() {
    std::lock_guard Lock(FMutex);
    for (auto& Lookup : FLookups)
        if (Lookup->Thread.joinable()) Lookup->Thread.join();
}

void TDNSResolver::Reap() {
    for (auto It = FLookups.begin(); It != FLookups.end();) {
        if ((*It)->Done.load()) {
            (*It)->Thread.join();
            It = FLookups.erase(It);
        } else {
            ++It;
        }
    }
}

void TDNSResolver::Resolve(const std::string& ComputerName, int64_t RowID) {
    if (!IsIPv4Text(ComputerName)) return;
    const uint32_t Address = TextToIPv4(ComputerName);
    if (Address == INADDR_NONE || Address == 0) return;
    if (!NameResolutionAvailable()) return;
    std::lock_guard Lock(FMutex);
    Reap();
    // FLookups owns the entry; Raw stays valid for the thread, because Reap erases an entry only
    // after Done is set and the thread is joined.
    auto NewLookup = std::make_unique<TLookup>();
    TLookup* Raw = NewLookup.get();
    FLookups.push_back(std::move(NewLookup));
    Raw->Thread = std::thread([this, Address, RowID, Raw] { Lookup(Address, RowID, Raw); });
}

void TDNSResolver::Lookup(uint32_t Address, int64_t RowID, TLookup* Self) {
    sockaddr_in Sa{};
    Sa.sin_family = AF_INET;
    Sa.sin_port = 0;
    Sa.sin_addr.s_addr = Address;
    char Host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&Sa), sizeof(Sa), Host, sizeof(Host), nullptr, 0,
                    NI_NOFQDN) == 0) {
        std::string Upper;
        icu::UnicodeString::fromUTF8(Host).toUpper(icu::Locale::getDefault()).toUTF8String(Upper);
        try {
            // Falls back to the global Database when none was given.
            TSQLiteDBEx* Db = FDatabase ? FDatabase : Database.get();
            if (Db) {
                TLockGuard<TSQLiteDBEx> Lock(*Db);
                Db->OpenQuery("UPDATE JOB SET COMPUTER_NAME = ? WHERE ROWID = ?");
                Db->SetParamAsString(1, Upper);
                Db->SetParamAsInt64(2, RowID);
                Db->Exec();
                Db->FreeQuery();
            }
        } catch (const std::exception&) {
            // A failed write leaves the address in place.
        }
    }
    // Set last, after the write, so Reap's join returns promptly.
    Self->Done.store(true);
}
