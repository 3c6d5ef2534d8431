#include "Database.h"

#include <fmt/format.h>

#include <vector>

#include "CommonTypes.h"
#include "DatabaseSchema.h"

bool TConfigValue::IsIntegerKind(uint16_t Kind) {
    return Kind == varSmallint || Kind == varInteger || Kind == varByte || Kind == varWord ||
           Kind == varLongWord;
}

bool TConfigValue::IsFloatKind(uint16_t Kind) {
    return Kind == varSingle || Kind == varDouble || Kind == varCurrency;
}

bool TConfigValue::IsTextKind(uint16_t Kind) { return Kind == varString || Kind == varUString; }

TServiceDatabase::TServiceDatabase(const std::string& FileName) : TSQLiteDBEx(FileName) { InitDatabase(); }

void TServiceDatabase::InitDatabase() {
    TLockGuard<TSQLiteDBEx> Guard(*this);
    SetBusyTimeout(10000);
    // A file that cannot be written would fail at the first event row; say so now.
    if (sqlite3_db_readonly(Handle(), "main") == 1)
        throw ESQLiteException(SQLiteErrorText(SQLITE_READONLY) + ": \"" + FileName() +
                               "\" cannot be opened for writing");
    // Temporary storage in files (the page cache keeps them in memory while
    // they are small): with temp_store = 2 the sorter of a large GROUP BY
    // spills into memory-held temporary files that are read back slowly,
    // which made the usage over all days about three times slower.
    ExecSQL("PRAGMA temp_store = 1");
    // A page cache of 32 MiB instead of SQLite's 2 MiB: a month of a large
    // site's jobs, read through the date indexes, stays in memory between a
    // console's refreshes and a report's queries.
    ExecSQL("PRAGMA cache_size = -32768");
    ExecSQL("PRAGMA foreign_keys = ON");
    ExecSQL("PRAGMA journal_mode = WAL");
    ExecSQL("PRAGMA synchronous = NORMAL");
    for (const char* Statement : schema::CreateStatements) ExecSQL(Statement);
    Migrate();
    // A file of a later version is its own layout: it is left as it is.
    if (GetVersion() == CurrentDatabaseVersion)
        for (const char* Statement : schema::QueryIndexes) ExecSQL(Statement);
}

void TServiceDatabase::Migrate() {
    for (const schema::TMigration& Step : schema::Migrations) {
        if (GetVersion() != Step.From) continue;
        // One transaction per step: a step that fails half-way leaves nothing
        // behind, so the next start runs it again from its first statement.
        BeginWriteTrans();
        try {
            for (const char* Statement : Step.Statements) ExecSQL(Statement);
            SetVersion(Step.From + 1);
            CommitTrans();
        } catch (...) {
            try {
                RollbackTrans();
            } catch (...) {
            }
            throw;
        }
    }
}

// --- settings store

void TServiceDatabase::OpenConfigReader() { OpenQuery("SELECT VALUE FROM CONFIG WHERE PARAM = ?"); }

TConfigValue TServiceDatabase::ReadConfig(const std::string& Param, const TConfigValue& Default) {
    const uint16_t Kind = Default.Kind;
    if (!TConfigValue::IsIntegerKind(Kind) && !TConfigValue::IsFloatKind(Kind) && Kind != varBoolean &&
        !TConfigValue::IsTextKind(Kind))
        throw ESeriousError(fmt::format("Unknown variant type to be written: {}", Kind));
    SetParamAsString(1, Param);
    TConfigValue Value = Default;
    try {
        if (Next()) {
            if (TConfigValue::IsIntegerKind(Kind))
                Value = TConfigValue::Integer(GetFieldAsInt(0));
            else if (TConfigValue::IsFloatKind(Kind))
                Value = TConfigValue::Double(GetFieldAsDouble(0));
            else if (Kind == varBoolean)
                Value = TConfigValue::Boolean(GetFieldAsInt(0) != 0);
            else
                Value = TConfigValue::String(GetFieldAsString(0));
        }
    } catch (...) {
        Reset();
        throw;
    }
    Reset();
    return Value;
}

void TServiceDatabase::OpenConfigWriter() {
    OpenQuery("INSERT OR REPLACE INTO CONFIG (PARAM, VALUE) VALUES (?, ?)");
}

void TServiceDatabase::WriteConfig(const std::string& Param, const TConfigValue& Value) {
    const uint16_t Kind = Value.Kind;
    if (!TConfigValue::IsIntegerKind(Kind) && !TConfigValue::IsFloatKind(Kind) && Kind != varBoolean &&
        !TConfigValue::IsTextKind(Kind))
        throw ESeriousError(fmt::format("Unknown variant type to be read: {}", Kind));
    SetParamAsString(1, Param);
    if (TConfigValue::IsIntegerKind(Kind))
        SetParamAsInt(2, static_cast<int32_t>(Value.IntValue));
    else if (TConfigValue::IsFloatKind(Kind))
        SetParamAsDouble(2, Value.FloatValue);
    else if (Kind == varBoolean)
        SetParamAsBool(2, Value.BoolValue);
    else
        SetParamAsString(2, Value.Text);
    Exec();
}

void TServiceDatabase::CloseConfig() { FreeQuery(); }
