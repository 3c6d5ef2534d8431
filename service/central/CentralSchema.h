#pragma once
// The central store's tables, made and brought up to date by a list of
// versioned steps like the local database's. The table quorvel_schema names
// the product and the version; a database holding anything else is refused.
#include <vector>

class TCentralConnection;

// The product named in quorvel_schema.
inline constexpr const char* CentralProduct = "Quorvel";

// One step from version From to From + 1, run in the transaction of
// EnsureCentralSchema. Shipped steps never change; add a step instead.
struct TCentralMigration {
    int From;
    std::vector<const char*> Statements;
};
extern const std::vector<TCentralMigration> CentralMigrations;

// The version the steps lead to.
int CentralSchemaVersion();

// Sets up an empty database and brings an older schema up to date, in one
// transaction, serialised between services by an advisory lock.
// ECentralRefused for a database with other tables but no quorvel_schema,
// another product's, or a newer version; ECentralError for any other failure.
void EnsureCentralSchema(TCentralConnection& Connection);
