// The central store's schema: an empty database is set up, a database that
// is not ours or is newer is refused, and an identity is held by one service.
#include <gtest/gtest.h>

#include <thread>

#include "CentralConnection.h"
#include "CentralIdentity.h"
#include "CentralSchema.h"
#include "CentralTestSupport.h"

using namespace centraltest;

namespace {

// The opposite labelling to FailureOf: a refusal's text comes back bare, while any other
// ECentralError is prefixed "not refused: ". An action that throws nothing gives "(accepted)".
std::string RefusalOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ECentralRefused& E) {
        return E.what();
    } catch (const ECentralError& E) {
        return std::string("not refused: ") + E.what();
    }
    return "(accepted)";
}

}  // namespace

// Adds nothing to TCentralPgTest.
class CentralSchemaPg : public TCentralPgTest {};

TEST_F(CentralSchemaPg, EmptyDatabaseIsSetUpOnce) {
    // The schema version is the number of migrations, so adding a migration raises the version.
    ASSERT_EQ(CentralSchemaVersion(), static_cast<int>(CentralMigrations.size()));
    // Two services meeting an empty database at the same moment.
    std::vector<std::string> Failures(2);
    {
        // Both threads set up the same empty database at the same time. Any std::exception is
        // recorded under that thread's index, and an empty string means it succeeded.
        std::vector<std::thread> Threads;
        for (size_t I = 0; I < Failures.size(); ++I)
            Threads.emplace_back([&, I] {
                try {
                    TCentralConnection Connection(Options());
                    EnsureCentralSchema(Connection);
                } catch (const std::exception& E) {
                    Failures[I] = E.what();
                }
            });
        for (auto& Thread : Threads) Thread.join();
    }
    // Neither service may fail while the other is setting up.
    EXPECT_EQ(Failures, (std::vector<std::string>{"", ""}));
    // After two concurrent setups there is still exactly one version row.
    EXPECT_EQ(Central("SELECT product, version FROM quorvel_schema"),
              (TRows{{"Quorvel", std::to_string(CentralSchemaVersion())}}));
    // The tables belong to the role the services connect as, not to the administrator.
    EXPECT_EQ(
        Central("SELECT tablename, tableowner FROM pg_tables WHERE schemaname = 'public' AND tablename IN "
                "('event', 'job', 'ledger', 'server') ORDER BY 1"),
        (TRows{{"event", "quorvel"}, {"job", "quorvel"}, {"ledger", "quorvel"}, {"server", "quorvel"}}));
    // The columns reporting tools rely on.
    auto Columns = [&](const std::string& Table) {
        // Joins "name type" pairs in column order, separated by commas, so any added, removed,
        // reordered or retyped column changes the string.
        std::string Result;
        for (const auto& Row : Central("SELECT column_name, data_type FROM information_schema.columns WHERE "
                                       "table_name = '" +
                                       Table + "' ORDER BY ordinal_position"))
            Result += (Result.empty() ? "" : ",") + Row[0] + " " + Row[1];
        return Result;
    };
    EXPECT_EQ(Columns("server"),
              "server_id uuid,name text,first_seen timestamp with time zone,last_seen timestamp with time "
              "zone,shipped_seq bigint");
    EXPECT_EQ(
        Columns("job"),
        "server_id uuid,local_id bigint,user_name text,computer_name text,document_name text,document_date "
        "timestamp without time zone,page_count integer,page_copies integer,page_total integer,job_color "
        "boolean,job_duplex boolean,job_id bigint,job_cost double precision,page_width integer,page_height "
        "integer,printer_id integer,printer_name text");
    EXPECT_EQ(Columns("event"),
              "server_id uuid,local_id bigint,message_date timestamp without time zone,message_type "
              "integer,message_text text");
    EXPECT_EQ(Columns("ledger"),
              "server_id uuid,local_id bigint,entry_date timestamp without time zone,user_name text,kind "
              "text,amount bigint,pages integer,printer_id integer,printer_name text,job_id bigint,job_date "
              "timestamp without time zone,reason text,console_user text");
    EXPECT_EQ(
        Central("SELECT indexname FROM pg_indexes WHERE schemaname = 'public' AND tablename IN ('server', "
                "'job', 'event', 'ledger') ORDER BY 1"),
        (TRows{{"event_pkey"},
               {"job_date"},
               {"job_pkey"},
               {"job_server_printer_date"},
               {"job_user_date"},
               {"ledger_pkey"},
               {"ledger_user_date"},
               {"server_pkey"}}));
    // Once set up, a later start changes nothing.
    Central("INSERT INTO server (server_id, name) VALUES ('" + std::string(TestServerID) + "', 'kept')");
    // A row written after setup must survive a second EnsureCentralSchema; a run that recreated
    // the tables would lose it.
    TCentralConnection Connection(Options());
    EnsureCentralSchema(Connection);
    EXPECT_EQ(CentralValue("SELECT name FROM server"), "kept");
}

// Databases that must not be written to, each set up in a database of its own.
TEST_F(CentralSchemaPg, ForeignOrNewerDatabasesAreRefused) {
    struct TCase {
        const char* Name;
        const char* Setup;
        std::string Expected;
    };
    const TCase Cases[] = {
        {"other tables", "CREATE TABLE invoices (id int); CREATE TABLE orders (id int)",
         "The central store's database holds other tables (invoices, orders) but no quorvel_schema: it is "
         "not a "
         "Quorvel central store. Give the services an empty database of their own"},
        {"another product",
         "CREATE TABLE quorvel_schema (product text, version int); INSERT INTO quorvel_schema VALUES "
         "('Other', "
         "1)",
         "The central store's database belongs to another product (\"Other\"), not to Quorvel"},
        {"newer version",
         "CREATE TABLE quorvel_schema (product text, version int); INSERT INTO quorvel_schema VALUES "
         "('Quorvel', 99)",
         "The central store's schema is version 99, newer than this service knows (" +
             std::to_string(CentralSchemaVersion()) + "): update this service"},
        {"two rows",
         "CREATE TABLE quorvel_schema (product text, version int); INSERT INTO quorvel_schema VALUES "
         "('Quorvel', 1), ('Quorvel', 1)",
         "The central store's quorvel_schema table holds 2 rows instead of one"},
    };
    // Each case gets a database of its own, case1 to case4, so one case's setup tables do not meet
    // another's.
    int Number = 0;
    for (const TCase& Case : Cases) {
        const std::string Name = "case" + std::to_string(++Number);
        TCentralOptions Given = Options();
        Given.ConnInfo = Pg->CreateDatabase(Name);
        // Made by the database's owner, as another program of the site would.
        QueryRows(Given.ConnInfo + " password=" + Pg->Password(), Case.Setup);
        // The list of public tables before the attempt, compared afterwards to show that a refusal
        // created nothing.
        const std::string Before = QueryRows(
            Pg->AdminConnInfo() + " dbname=" + Name,
            "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = "
            "'public'")[0][0];
        // The full text is expected, and it must come as a refusal: RefusalOf would prefix any
        // other error with "not refused: ".
        EXPECT_EQ(RefusalOf([&] {
                      TCentralConnection Connection(Given);
                      EnsureCentralSchema(Connection);
                  }),
                  Case.Expected)
            << Case.Name;
        // Nothing was added.
        EXPECT_EQ(QueryRows(Pg->AdminConnInfo() + " dbname=" + Name,
                            "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE "
                            "schemaname = 'public'")[0][0],
                  Before)
            << Case.Name;
    }
}

TEST_F(CentralSchemaPg, IdentityIsHeldByOneServiceAtATime) {
    // First claim on a fresh schema: FirstClaim is set, ShippedSeq is 0, the backfill callback
    // runs exactly once, and the server row records the name with both times filled.
    TCentralConnection First(Options());
    EnsureCentralSchema(First);
    int Backfills = 0;
    const TCentralClaim Claim = ClaimIdentity(First, [&] { ++Backfills; });
    EXPECT_TRUE(Claim.FirstClaim);
    EXPECT_EQ(Claim.ShippedSeq, 0);
    EXPECT_EQ(Backfills, 1);
    EXPECT_EQ(Central("SELECT server_id, name, first_seen IS NOT NULL, last_seen IS NOT NULL FROM server"),
              (TRows{{TestServerID, "alpha", "t", "t"}}));

    // A clone of the disk: the same identity under another name.
    auto Clone = std::make_unique<TCentralConnection>(Options(TestServerID, "alpha-clone"));
    // While First is still connected, the same ID is refused even under another name, and the
    // refusal text names the holder ("alpha").
    EXPECT_EQ(RefusalOf([&] { ClaimIdentity(*Clone, [&] { ++Backfills; }); }),
              "Another service is connected to the central store with this service's identity " +
                  std::string(TestServerID) +
                  " (alpha); a cloned disk? Give one of them a new identity: stop it, remove its ServerID "
                  "setting and start it again");
    // Another identity is not in the way.
    TCentralConnection Other(Options(OtherServerID, "beta"));
    // A different ID is claimed independently, and a null backfill callback is accepted.
    EXPECT_TRUE(ClaimIdentity(Other, nullptr).FirstClaim);

    // When the first service is gone, its identity may be taken again; the
    // store already has its rows, so no backfill.
    Central("UPDATE server SET shipped_seq = 42 WHERE name = 'alpha'");
    // Disconnecting First is what lets the identity be claimed again below.
    First.Raw().disconnect();
    Clone = std::make_unique<TCentralConnection>(Options(TestServerID, "alpha-renamed"));
    // A repeat claim is not a first claim: it returns the stored shipped_seq (42), does not run
    // the backfill (the count stays 1), and updates the row's name.
    const TCentralClaim Again = ClaimIdentity(*Clone, [&] { ++Backfills; });
    EXPECT_FALSE(Again.FirstClaim);
    EXPECT_EQ(Again.ShippedSeq, 42);
    EXPECT_EQ(Backfills, 1);
    EXPECT_EQ(CentralValue("SELECT name FROM server WHERE server_id = '" + std::string(TestServerID) + "'"),
              "alpha-renamed");

    // A backfill that fails leaves no server row: the next claim runs it again.
    TCentralConnection Third(Options("11111111-2222-3333-4444-555555555555", "gamma"));
    // A backfill that throws is reported as an error, not a refusal, with the claiming context put
    // in front of its text. No server row is left, so a later claim sees it as a first claim
    // again.
    EXPECT_EQ(RefusalOf([&] { ClaimIdentity(Third, [] { throw ESQLiteException("disk I/O error"); }); }),
              "not refused: Claiming this service's identity in the central store: disk I/O error");
    EXPECT_EQ(CentralValue("SELECT count(*) FROM server WHERE name = 'gamma'"), "0");

    // An ID that is not a UUID is reported as an error, not a refusal.
    TCentralConnection Invalid(Options("not-a-uuid", "delta"));
    EXPECT_EQ(
        RefusalOf([&] { ClaimIdentity(Invalid, nullptr); }),
        "not refused: This service has no valid identity for the central store (ServerID \"not-a-uuid\" is "
        "not a UUID)");
}
