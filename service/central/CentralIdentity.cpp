/*
 * Claims this service's identity in the central PostgreSQL store so that it alone ships under it.
 * ClaimIdentity first checks that the configured ServerID is a UUID, then takes a session-level
 * advisory lock whose key IdentityLockKey derives from that UUID. If the lock is taken it creates
 * or refreshes the server row in one transaction. The lock stays with the connection's session, so
 * the caller must keep that connection open for as long as it ships.
 */
#include "CentralIdentity.h"

#include <pqxx/pqxx>
#include <regex>

#include "CentralConnection.h"

bool IsServerID(const std::string& Text) {
    // regex_match must match the whole text, so surrounding spaces or braces make the ID invalid;
    // the pattern is compiled once on first use.
    static const std::regex Pattern(
        "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    return std::regex_match(Text, Pattern);
}

int64_t IdentityLockKey(const std::string& ServerID) {
    // Precondition: ServerID passed IsServerID, so each non-dash character is a hex digit and
    // there are exactly 32 of them. Digits 1 to 16 are packed into Halves[0] and digits 17 to 32
    // into Halves[1], and the key is their XOR. For example, if every digit is 0 except the last,
    // which is 1, the key is 0 ^ 1 = 1.
    uint64_t Halves[2] = {0, 0};
    int Digit = 0;
    for (char C : ServerID) {
        if (C == '-') continue;
        const uint64_t Value = std::isdigit(static_cast<unsigned char>(C))
                                   ? uint64_t(C - '0')
                                   : uint64_t(std::tolower(static_cast<unsigned char>(C)) - 'a' + 10);
        uint64_t& Half = Halves[Digit++ < 16 ? 0 : 1];
        Half = (Half << 4) | (Value & 15);
    }
    return static_cast<int64_t>(Halves[0] ^ Halves[1]);
}

TCentralClaim ClaimIdentity(TCentralConnection& Connection, const std::function<void()>& BeforeFirstClaim) {
    const TCentralOptions& Options = Connection.Options();
    if (!IsServerID(Options.ServerID))
        throw ECentralError("This service has no valid identity for the central store (ServerID \"" +
                            Options.ServerID + "\" is not a UUID)");
    TCentralClaim Claim;
    try {
        pqxx::connection& Raw = Connection.Raw();
        // Checked above: a UUID needs no quoting beyond its quotes.
        const std::string ID = "'" + Options.ServerID + "'::uuid";
        {
            // A nontransaction is used because pg_try_advisory_lock is session-level: the lock
            // outlives this statement and is held until the connection closes, and it does not
            // wait when another session holds it.
            pqxx::nontransaction Tx(Raw, "central_identity");
            const bool Locked = Tx.exec("SELECT pg_try_advisory_lock(" +
                                        std::to_string(IdentityLockKey(Options.ServerID)) + ")")[0][0]
                                    .as<bool>();
            if (!Locked) {
                const pqxx::result Row = Tx.exec("SELECT name FROM server WHERE server_id = " + ID);
                // The name comes from the existing row when there is one; otherwise the message
                // falls back to this service's own configured name.
                const std::string Name = Row.empty() ? Options.ServerName : Row[0][0].as<std::string>();
                throw ECentralRefused(
                    "Another service is connected to the central store with this service's "
                    "identity " +
                    Options.ServerID + " (" + Name +
                    "); a cloned disk? Give one of them a new identity: stop it, remove its "
                    "ServerID setting and start it again");
            }
        }
        pqxx::work Tx(Raw, "central_claim");
        const pqxx::result Row = Tx.exec("SELECT shipped_seq FROM server WHERE server_id = " + ID);
        if (Row.empty()) {
            Claim.FirstClaim = true;
            // BeforeFirstClaim runs before the INSERT. If it throws, the transaction is never
            // committed, the store still has no row, and the next claim counts as a first claim
            // again.
            if (BeforeFirstClaim) BeforeFirstClaim();
            Tx.exec("INSERT INTO server (server_id, name, first_seen, last_seen) VALUES (" + ID + ", " +
                    Tx.quote(Options.ServerName) + ", now(), now())");
        } else {
            Claim.ShippedSeq = Row[0][0].as<int64_t>();
            Tx.exec("UPDATE server SET name = " + Tx.quote(Options.ServerName) +
                    ", last_seen = now() WHERE server_id = " + ID);
        }
        // Only after this commit does the server row exist for later shipping transactions to
        // update.
        Tx.commit();
    } catch (...) {
        RethrowAsCentralError("Claiming this service's identity in the central store");
    }
    return Claim;
}
