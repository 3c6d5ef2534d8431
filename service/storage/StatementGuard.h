#pragma once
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
