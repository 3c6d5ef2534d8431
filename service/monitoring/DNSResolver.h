#pragma once
// Replaces a computer name reported as a dotted IPv4 address by the host's
// name, looked up in the background; the JOB row gets the upper-cased name
// when the lookup succeeds. The monitoring thread never waits for a lookup.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TSQLiteDBEx;

// At least 4 digits, exactly 3 dots and nothing else.
bool IsIPv4Text(const std::string& Text);
// inet_addr of the text: network byte order; INADDR_NONE when unreadable.
uint32_t TextToIPv4(const std::string& Text);
// Whether "localhost" resolves both ways; computed once.
bool NameResolutionAvailable();

class TDNSResolver {
public:
    // Rows are written to the given database (null: the process-wide one).
    explicit TDNSResolver(TSQLiteDBEx* Database = nullptr);
    // Waits for the lookups still running.
    ~TDNSResolver();
    TDNSResolver(const TDNSResolver&) = delete;
    TDNSResolver& operator=(const TDNSResolver&) = delete;

    // Starts a lookup when the name is a usable IPv4 address.
    void Resolve(const std::string& ComputerName, int64_t RowID);

private:
    struct TLookup {
        std::thread Thread;
        std::atomic<bool> Done{false};
    };
    void Lookup(uint32_t Address, int64_t RowID, TLookup* Self);
    void Reap();

    TSQLiteDBEx* FDatabase;
    std::mutex FMutex;
    std::list<std::unique_ptr<TLookup>> FLookups;
};
