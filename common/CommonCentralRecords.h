#pragma once
// The records of the central store's commands, described like those of
// CommonRecords.h and walked by the same walkers.
#include <cstdint>
#include <string>

#include "CommonRecords.h"

// Where this service's shipping to the central store stands.
//   State      "off" (no central store set), "connected", "away" (cannot
//              reach it; rows wait), "refused" (reached, but it will not
//              take this service's rows: another schema, another product,
//              this identity in use elsewhere)
//   Message    why it is away or refused, as the event log says it
//   Queued     rows waiting to be shipped
//   Oldest     when the oldest waiting row was queued (0: none waiting)
//   LagSeconds how long the oldest waiting row has waited
//   Shipped    rows shipped since the service started
//   LastShipped when the last batch went in (0: none yet)
struct TCentralStatusRecord {
    std::string State;
    std::string Message;
    std::string ServerID;
    std::string ServerName;
    uint32_t Queued = 0;
    TDateTime Oldest = 0;
    uint32_t LagSeconds = 0;
    uint32_t Shipped = 0;
    TDateTime LastShipped = 0;
    bool operator==(const TCentralStatusRecord&) const = default;
};
inline constexpr TRecordFields<TCentralStatusRecord, 9> CentralStatusFields{{
    {"state", &TCentralStatusRecord::State},
    {"message", &TCentralStatusRecord::Message},
    {"server_id", &TCentralStatusRecord::ServerID},
    {"server_name", &TCentralStatusRecord::ServerName},
    {"queued", &TCentralStatusRecord::Queued},
    {"oldest", &TCentralStatusRecord::Oldest},
    {"lag", &TCentralStatusRecord::LagSeconds},
    {"shipped", &TCentralStatusRecord::Shipped},
    {"last_shipped", &TCentralStatusRecord::LastShipped},
}};

// A user's balance over the whole site: this server's ledger (as the
// accounts list has it) plus the ledger rows the other servers have shipped.
// Live: read from the central store now; else it is the other servers' share
// as last known here (at KnownAt, by the quota gate), which is what the gate
// decides with while the central store is away.
struct TSiteBalanceRecord {
    std::string User;
    TCurrency Balance;
    bool Live = false;
    TDateTime KnownAt = 0;
    bool operator==(const TSiteBalanceRecord&) const = default;
};
inline constexpr TRecordFields<TSiteBalanceRecord, 4> SiteBalanceFields{{
    {"user", &TSiteBalanceRecord::User},
    {"balance", &TSiteBalanceRecord::Balance},
    {"live", &TSiteBalanceRecord::Live},
    {"known_at", &TSiteBalanceRecord::KnownAt},
}};
inline constexpr const char* SiteBalanceElement = "site_balance";
