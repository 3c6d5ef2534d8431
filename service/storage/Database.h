#pragma once
// The service's database: the schema (seven tables, the job index and the cost
// trigger), the migrations up to user version 9 (6 adds the quota, account,
// ledger and reservation tables, 7 the central store's outbox and its
// triggers, 8 the report's chart option, 9 the site's balances as last known)
// and the key-value settings store on the CONFIG table.
#include <cstdint>
#include <string>

#include "SQLiteDB.h"

// The layout version the service writes.
constexpr int CurrentDatabaseVersion = 10;

// Kind codes of a setting value (the variant type numbering).
enum TConfigKind : uint16_t {
    varSmallint = 2,  // 16-bit signed
    varInteger = 3,   // 32-bit signed
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varBoolean = 11,
    varByte = 17,      // 8-bit unsigned
    varWord = 18,      // 16-bit unsigned
    varLongWord = 19,  // 32-bit unsigned
    varString = 256,
    varUString = 258,
};

// A tagged setting value. Integer kinds keep their value in IntValue, floating
// kinds in FloatValue, Boolean in BoolValue, text kinds in Text.
struct TConfigValue {
    uint16_t Kind = varInteger;
    int64_t IntValue = 0;
    double FloatValue = 0;
    bool BoolValue = false;
    std::string Text;

    static TConfigValue Integer(int32_t Value) { return OfInt(varInteger, Value); }
    static TConfigValue Byte(uint8_t Value) { return OfInt(varByte, Value); }
    static TConfigValue Word(uint16_t Value) { return OfInt(varWord, Value); }
    static TConfigValue Double(double Value) {
        TConfigValue V;
        V.Kind = varDouble;
        V.FloatValue = Value;
        return V;
    }
    static TConfigValue Boolean(bool Value) {
        TConfigValue V;
        V.Kind = varBoolean;
        V.BoolValue = Value;
        return V;
    }
    static TConfigValue String(const std::string& Value) {
        TConfigValue V;
        V.Kind = varUString;
        V.Text = Value;
        return V;
    }
    static TConfigValue OfInt(uint16_t Kind, int64_t Value) {
        TConfigValue V;
        V.Kind = Kind;
        V.IntValue = Value;
        return V;
    }

    static bool IsIntegerKind(uint16_t Kind);
    static bool IsFloatKind(uint16_t Kind);
    static bool IsTextKind(uint16_t Kind);
};

class TServiceDatabase : public TSQLiteDBEx {
public:
    // Opens the file and prepares it (InitDatabase): options, tables, index,
    // trigger and migrations. Raises ESQLiteException on any failure, and when
    // the file can only be opened read-only.
    explicit TServiceDatabase(const std::string& FileName);

    // The settings store; the caller holds the lock for the whole batch.
    void OpenConfigReader();  // "SELECT VALUE FROM CONFIG WHERE PARAM = ?"
    // The stored value converted by Default's kind (integers come back as
    // varInteger), or a copy of Default when the key is absent. ESeriousError
    // "Unknown variant type to be written: %u" for an unsupported kind.
    TConfigValue ReadConfig(const std::string& Param, const TConfigValue& Default);
    void OpenConfigWriter();  // "INSERT OR REPLACE INTO CONFIG (PARAM, VALUE) VALUES (?, ?)"
    // ESeriousError "Unknown variant type to be read: %u" for an unsupported kind.
    void WriteConfig(const std::string& Param, const TConfigValue& Value);
    void CloseConfig();

protected:
    void InitDatabase() override;

private:
    void Migrate();
};
