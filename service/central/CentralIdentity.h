#pragma once
// This service's identity in the central store: its row in the server table,
// held by a session-level advisory lock for as long as the shipping session
// lives, so that a second service with the same identity (a cloned disk) is
// refused instead of mixing its rows with this one's.
#include <cstdint>
#include <functional>
#include <string>

class TCentralConnection;

struct TCentralClaim {
    // The last outbox entry the central store has taken from this service.
    int64_t ShippedSeq = 0;
    // The server row was made by this claim: this store has none of its rows.
    bool FirstClaim = false;
};

// Whether Text is a UUID in its usual form (8-4-4-4-12 hexadecimal digits).
bool IsServerID(const std::string& Text);

// The advisory lock's 64-bit key of an identity: the two halves of the UUID
// combined.
int64_t IdentityLockKey(const std::string& ServerID);

// Takes the identity's lock on this connection's session, then records the
// server's name and last contact. When the store has no row for this identity
// yet, BeforeFirstClaim runs before the row is made (the backfill of the local
// rows): a failure there leaves the store without the row, so the next claim
// runs it again. ECentralRefused when another live session holds the
// identity; ECentralError for an invalid ServerID or any other failure.
TCentralClaim ClaimIdentity(TCentralConnection& Connection, const std::function<void()>& BeforeFirstClaim);
