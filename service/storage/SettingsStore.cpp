/*
 * Reads and writes the service settings through the CONFIG accessors of TServiceDatabase, one
 * entry of SettingFields at a time. Each batch is a TConfigBatch: it locks the database, begins a
 * transaction (immediate for writers) and opens the config reader or writer. Unless Commit
 * completes, its destructor closes the statement, rolls back and unlocks, in that order. Each
 * field maps a key to a member pointer held in a variant. ToConfigValue and FromConfigValue choose
 * the stored kind from that member's type.
 */
#include "SettingsStore.h"

#include <string>
#include <type_traits>

#include "Database.h"

namespace {

// Holds the lock, the transaction and the statement of one settings batch;
// anything left open when an exception passes is freed and rolled back.
class TConfigBatch {
public:
    // Lock is taken before the try, so a failing Lock leaves nothing to undo. FLocked starts true
    // because the lock is held by the time anything else runs.
    explicit TConfigBatch(TServiceDatabase& DB, bool Writer) : FDB(DB) {
        FDB.Lock();
        try {
            // A writer takes the write lock at once, so the busy timeout applies.
            if (Writer)
                FDB.BeginWriteTrans();
            else
                FDB.BeginTrans();
            // Each flag is set only after its step has succeeded, so Release undoes exactly what
            // was done.
            FInTransaction = true;
            if (Writer)
                FDB.OpenConfigWriter();
            else
                FDB.OpenConfigReader();
            FStatementOpen = true;
        } catch (...) {
            Release();
            throw;
        }
    }
    ~TConfigBatch() { Release(); }
    TConfigBatch(const TConfigBatch&) = delete;
    TConfigBatch& operator=(const TConfigBatch&) = delete;

    // The statement flag is cleared before CloseConfig, so a throwing close is not attempted
    // again, but the transaction is still rolled back. If CommitTrans throws, FInTransaction stays
    // true and the destructor rolls back. The lock is held until destruction.
    void Commit() {
        FStatementOpen = false;
        FDB.CloseConfig();
        FDB.CommitTrans();
        FInTransaction = false;
    }

private:
    // Errors from closing and rolling back are swallowed so that Unlock is always reached and the
    // destructor never throws.
    void Release() noexcept {
        if (FStatementOpen) {
            FStatementOpen = false;
            try {
                FDB.CloseConfig();
            } catch (...) {
            }
        }
        if (FInTransaction) {
            FInTransaction = false;
            try {
                FDB.RollbackTrans();
            } catch (...) {
            }
        }
        if (FLocked) {
            FLocked = false;
            FDB.Unlock();
        }
    }

    TServiceDatabase& FDB;
    bool FLocked = true;
    bool FInTransaction = false;
    bool FStatementOpen = false;
};

// The value as CONFIG stores it: the port a word, the enumerations a byte.
template <class TValue>
TConfigValue ToConfigValue(const TValue& Value) {
    // Bool is tested before the catch-all branch. Any other type, the enumerations, is stored as a
    // byte: a value of 300 would be cut to 44.
    if constexpr (std::is_same_v<TValue, std::string>)
        return TConfigValue::String(Value);
    else if constexpr (std::is_same_v<TValue, bool>)
        return TConfigValue::Boolean(Value);
    else if constexpr (std::is_same_v<TValue, uint16_t>)
        return TConfigValue::Word(Value);
    else
        return TConfigValue::Byte(static_cast<uint8_t>(Value));
}

template <class TValue>
void FromConfigValue(const TConfigValue& Stored, TValue& Value) {
    if constexpr (std::is_same_v<TValue, std::string>)
        Value = Stored.Text;
    else if constexpr (std::is_same_v<TValue, bool>)
        Value = Stored.BoolValue;
    else if constexpr (std::is_same_v<TValue, uint16_t>)
        Value = static_cast<uint16_t>(Stored.IntValue);
    else
        Value = static_cast<TValue>(static_cast<uint8_t>(Stored.IntValue));
}

// The default of a field, of the kind its value is stored as.
TConfigValue DefaultValue(const TSettingField& Field) {
    // Defaults serves only as a target for the member pointer. The pointer's type chooses the
    // branch, and the value it points to is never read.
    TServiceSettings Defaults;
    return std::visit(
        [&](auto* Value) {
            using TValue = std::remove_pointer_t<decltype(Value)>;
            if constexpr (std::is_same_v<TValue, std::string>)
                return ToConfigValue(std::string());
            else
                return ToConfigValue(static_cast<TValue>(Field.Default));
        },
        Field.Member(Defaults));
}

}  // namespace

TServiceSettings LoadServiceSettings(TServiceDatabase& DB) {
    TServiceSettings Settings;
    TConfigBatch Batch(DB, false);
    for (const TSettingField& Field : SettingFields) {
        // The read runs inside a deferred transaction, so every key is read from one consistent
        // state of the table.
        const TConfigValue Stored = DB.ReadConfig(Field.Key, DefaultValue(Field));
        std::visit([&](auto* Value) { FromConfigValue(Stored, *Value); }, Field.Member(Settings));
    }
    Batch.Commit();
    return Settings;
}

void SaveServiceSettings(TServiceDatabase& DB, const TServiceSettings& Settings) {
    // The loop reads each value through member pointers into this copy, not into the caller's
    // record.
    TServiceSettings Values = Settings;
    TConfigBatch Batch(DB, true);
    for (const TSettingField& Field : SettingFields)
        std::visit([&](auto* Value) { DB.WriteConfig(Field.Key, ToConfigValue(*Value)); },
                   Field.Member(Values));
    Batch.Commit();
}

// Scans the table for the field whose member pointer is the address of Probe.IntercomPort. Only
// that field gets a write batch of its own; if no field matches, nothing is written and no lock is
// taken.
void SaveIntercomPort(TServiceDatabase& DB, uint16_t Port) {
    TServiceSettings Probe;
    for (const TSettingField& Field : SettingFields) {
        // Other settings are words too: the port is the field that points at it.
        const TSettingMember Member = Field.Member(Probe);
        if (!std::holds_alternative<uint16_t*>(Member) || std::get<uint16_t*>(Member) != &Probe.IntercomPort)
            continue;
        TConfigBatch Batch(DB, true);
        DB.WriteConfig(Field.Key, ToConfigValue(Port));
        Batch.Commit();
    }
}
