#include "UsageGroups.h"

#include <sqlite3.h>

#include <algorithm>

#include "SQLiteDB.h"

namespace {

// An integer column that may be null: false for any other type.
bool ReadInteger(TSQLiteDB& DB, int Column, std::optional<int64_t>& Value) {
    switch (DB.GetFieldType(Column)) {
        case SQLITE_NULL:
            Value.reset();
            return true;
        case SQLITE_INTEGER:
            Value = DB.GetFieldAsInt64(Column);
            return true;
        default:
            return false;
    }
}

}  // namespace

TUsageGroup* TUsageGroups::Find(TSQLiteDB& DB) {
    switch (DB.GetFieldType(0)) {
        case SQLITE_NULL:
            if (!FNullGroup) {
                FNullGroup = FGroups.size();
                FGroups.emplace_back().KeyIsNull = true;
            }
            return &FGroups[*FNullGroup];
        case SQLITE_TEXT: {
            auto [At, Added] = FByKey.try_emplace(DB.GetFieldAsString(0), FGroups.size());
            if (Added) FGroups.emplace_back().Key = At->first;
            return &FGroups[At->second];
        }
        default:
            // Numbers group by value across their types, blobs after texts.
            return nullptr;
    }
}

bool TUsageGroups::Add(TSQLiteDB& DB) {
    std::optional<int64_t> Color, Duplex, Pages;
    // A product beyond 64 bits comes as a floating value: left to SQLite.
    if (!ReadInteger(DB, 1, Color) || !ReadInteger(DB, 2, Duplex) || !ReadInteger(DB, 3, Pages) || !Color ||
        !Duplex)
        return false;
    const int CostType = DB.GetFieldType(4);
    if (CostType != SQLITE_NULL && CostType != SQLITE_INTEGER && CostType != SQLITE_FLOAT) return false;
    TUsageGroup* Found = Find(DB);
    if (!Found) return false;
    TUsageGroup& Group = *Found;

    if (__builtin_add_overflow(Group.Color, *Color, &Group.Color) ||
        __builtin_add_overflow(Group.Duplex, *Duplex, &Group.Duplex))
        return false;
    if (Pages) {
        if (__builtin_add_overflow(Group.Pages, *Pages, &Group.Pages)) return false;
        Group.HasPages = true;
    }
    // SUM keeps an integer total while every value is an integer and adds
    // every value into a floating total, in the order they come.
    if (CostType == SQLITE_INTEGER) {
        const int64_t Cost = DB.GetFieldAsInt64(4);
        if (__builtin_add_overflow(Group.CostInteger, Cost, &Group.CostInteger)) return false;
        Group.CostReal += static_cast<double>(Cost);
        Group.HasCost = true;
    } else if (CostType == SQLITE_FLOAT) {
        Group.CostReal += DB.GetFieldAsDouble(4);
        Group.CostIsReal = true;
        Group.HasCost = true;
    }
    ++Group.Jobs;
    return true;
}

std::vector<const TUsageGroup*> TUsageGroups::InKeyOrder() const {
    std::vector<const TUsageGroup*> Order;
    Order.reserve(FGroups.size());
    for (const TUsageGroup& Group : FGroups) Order.push_back(&Group);
    // std::string compares its bytes as unsigned chars, as SQLite's BINARY
    // collation does; the null group comes first.
    std::sort(Order.begin(), Order.end(), [](const TUsageGroup* A, const TUsageGroup* B) {
        if (A->KeyIsNull != B->KeyIsNull) return A->KeyIsNull;
        return A->Key < B->Key;
    });
    return Order;
}
