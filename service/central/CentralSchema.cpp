#include "CentralSchema.h"

#include <pqxx/pqxx>
#include <string>

#include "CentralConnection.h"

// The tables mirror the local ones column by column (same names, lower case)
// so reporting tools can read them and rows can be compared; they are
// documented for those tools: never change a shipped step. Every row carries
// the service it came from (server_id) and its id there (local_id).
const std::vector<TCentralMigration> CentralMigrations = {
    {0,
     {"CREATE TABLE server (server_id uuid PRIMARY KEY, name text NOT NULL, first_seen timestamptz, "
      "last_seen timestamptz, shipped_seq bigint NOT NULL DEFAULT 0)",

      "CREATE TABLE job (server_id uuid NOT NULL REFERENCES server, local_id bigint NOT NULL, user_name "
      "text, "
      "computer_name text, document_name text, document_date timestamp, page_count int, page_copies int, "
      "page_total int, job_color bool, job_duplex bool, job_id bigint, job_cost double precision, "
      "page_width int, page_height int, printer_id int, printer_name text, PRIMARY KEY (server_id, "
      "local_id))",
      "CREATE INDEX job_date ON job (document_date)",
      "CREATE INDEX job_user_date ON job (user_name, document_date)",
      "CREATE INDEX job_server_printer_date ON job (server_id, printer_id, document_date)",

      "CREATE TABLE event (server_id uuid NOT NULL REFERENCES server, local_id bigint NOT NULL, message_date "
      "timestamp, message_type int, message_text text, PRIMARY KEY (server_id, local_id))",

      // Amounts in ten-thousandths, as the local ledger keeps them.
      "CREATE TABLE ledger (server_id uuid NOT NULL REFERENCES server, local_id bigint NOT NULL, entry_date "
      "timestamp, user_name text, kind text, amount bigint, pages int, printer_id int, printer_name text, "
      "job_id bigint, job_date timestamp, reason text, console_user text, PRIMARY KEY (server_id, local_id))",
      "CREATE INDEX ledger_user_date ON ledger (user_name, entry_date)"}},
    // Site-wide balances: the gate's reservations of every server (a settled
    // one names its charge, ledger_id, until that row has been shipped) and
    // the claims on users' top-ups, one server per user and period.
    {1,
     {"CREATE TABLE reservation (server_id uuid NOT NULL, local_id bigint NOT NULL, user_name text NOT NULL, "
      "pages bigint NOT NULL, amount bigint NOT NULL, created timestamp NOT NULL, printer_id int NOT NULL, "
      "job_id bigint NOT NULL, job_date timestamp NOT NULL, ledger_id bigint, PRIMARY KEY (server_id, "
      "local_id))",
      "CREATE INDEX reservation_user ON reservation (user_name)",
      "CREATE TABLE top_up_claim (user_name text NOT NULL, window_start timestamp NOT NULL, server_id uuid "
      "NOT NULL, claimed timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (user_name, window_start))"}},
};

int CentralSchemaVersion() { return CentralMigrations.back().From + 1; }

namespace {

// The advisory lock that serialises schema work between services (two
// 32-bit keys: a space of its own beside the identities' 64-bit keys).
constexpr int SchemaLockClass = 0x51565243;  // "QVRC"
constexpr int SchemaLockObject = 1;

}  // namespace

void EnsureCentralSchema(TCentralConnection& Connection) {
    try {
        pqxx::work Tx(Connection.Raw(), "central_schema");
        Tx.exec("SELECT pg_advisory_xact_lock(" + std::to_string(SchemaLockClass) + ", " +
                std::to_string(SchemaLockObject) + ")");
        int Version = 0;
        if (!Tx.exec("SELECT to_regclass('quorvel_schema') IS NOT NULL")[0][0].as<bool>()) {
            const pqxx::result Others = Tx.exec(
                "SELECT count(*), string_agg(tablename, ', ' ORDER BY tablename) FROM pg_tables WHERE "
                "schemaname = current_schema()");
            if (Others[0][0].as<long>() > 0)
                throw ECentralRefused(
                    "The central store's database holds other tables (" + Others[0][1].as<std::string>() +
                    ") but no quorvel_schema: it is not a Quorvel central store. Give the services an empty "
                    "database of their own");
            Tx.exec("CREATE TABLE quorvel_schema (product text NOT NULL, version int NOT NULL)");
            Tx.exec("INSERT INTO quorvel_schema VALUES (" + Tx.quote(CentralProduct) + ", 0)");
        } else {
            const pqxx::result Rows = Tx.exec("SELECT product, version FROM quorvel_schema");
            if (Rows.size() != 1)
                throw ECentralRefused("The central store's quorvel_schema table holds " +
                                      std::to_string(Rows.size()) + " rows instead of one");
            const std::string Product = Rows[0][0].is_null() ? "" : Rows[0][0].as<std::string>();
            if (Product != CentralProduct)
                throw ECentralRefused("The central store's database belongs to another product (\"" +
                                      Product + "\"), not to " + CentralProduct);
            Version = Rows[0][1].is_null() ? -1 : Rows[0][1].as<int>();
            if (Version > CentralSchemaVersion())
                throw ECentralRefused("The central store's schema is version " + std::to_string(Version) +
                                      ", newer than this service knows (" +
                                      std::to_string(CentralSchemaVersion()) + "): update this service");
            if (Version < 0) throw ECentralRefused("The central store's quorvel_schema table has no version");
        }
        for (const TCentralMigration& Step : CentralMigrations) {
            if (Step.From != Version) continue;
            for (const char* Statement : Step.Statements) Tx.exec(Statement);
            ++Version;
        }
        Tx.exec("UPDATE quorvel_schema SET version = " + std::to_string(Version));
        Tx.commit();
    } catch (...) {
        RethrowAsCentralError("Setting up the central store's tables");
    }
}
