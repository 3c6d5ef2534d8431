#pragma once
// The statements that create the service's database and bring an older one up
// to the current layout. They are the file format: never change a statement
// that has shipped; add a migration step instead.
#include <vector>

namespace schema {

// Tables, the job index and the first form of the cost trigger, in order.
extern const std::vector<const char*> CreateStatements;

// One step from user version From to From + 1.
struct TMigration {
    int From;
    std::vector<const char*> Statements;
};
extern const std::vector<TMigration> Migrations;

// The indexes that serve date-filtered history and usage and the cleanup of
// old jobs. Created if missing at every start, after the migrations, with no
// version step: a file that has them stays readable by a service that does
// not know them, which simply leaves them alone.
extern const std::vector<const char*> QueryIndexes;

// The cost trigger as migration 0 -> 1 leaves it (null counts taken as 0).
extern const char* const NullSafeCostTrigger;
// The cost trigger as version 0 created it.
extern const char* const FirstCostTrigger;

}  // namespace schema
