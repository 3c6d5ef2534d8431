#pragma once
#include <string>
#include <vector>

#include "CommonTypes.h"  // TLockGuard

// Frees the open statement of a database at the end of the scope. Free()
// frees it at once and reports a failure; the destructor only makes sure no
// statement is left open when an exception passes.
template <class TDB>
class TStatementGuard {
public:
    explicit TStatementGuard(TDB& DB) : FDB(DB) {}
    ~TStatementGuard() {
        if (FOpen) {
            try {
                FDB.FreeQuery();
            } catch (...) {
                // An exception is already on its way; the statement is finalised anyway.
            }
        }
    }
    void Free() {
        FOpen = false;
        FDB.FreeQuery();
    }
    TStatementGuard(const TStatementGuard&) = delete;
    TStatementGuard& operator=(const TStatementGuard&) = delete;

private:
    TDB& FDB;
    bool FOpen = true;
};

// Opens the statement, lets Bind fill it, runs it and frees it, all under the
// database lock.
template <class TDB, class TBind>
void RunStatement(TDB& DB, const std::string& SQL, TBind Bind) {
    TLockGuard<TDB> Lock(DB);
    DB.OpenQuery(SQL);
    TStatementGuard<TDB> Statement(DB);
    Bind();
    DB.Exec();
    Statement.Free();
}

// A statement's text from its fixed lines, joined by line breaks.
inline std::string JoinLines(const std::vector<std::string>& Lines) {
    std::string Result;
    for (const std::string& Line : Lines) {
        if (!Result.empty()) Result += "\n";
        Result += Line;
    }
    return Result;
}
