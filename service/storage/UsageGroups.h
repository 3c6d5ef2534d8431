#pragma once
// The grouped usage summed in memory. The usage statement's GROUP BY sorts
// every row of its range before it sums them, which costs more than reading
// the rows when a range holds a month of a large site's jobs. The rows are
// read once instead, summed per group in a hash table exactly as SQLite's
// COUNT and SUM would sum them, and only the groups go back to SQLite for the
// statement's ordering, limit and idle printers.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class TSQLiteDB;

// One group with its sums, each kept as SQLite's SUM would give it.
struct TUsageGroup {
    bool KeyIsNull = false;
    std::string Key;  // the group's text (empty for the null group)
    int64_t Jobs = 0;
    int64_t Color = 0;
    int64_t Duplex = 0;
    bool HasPages = false;  // PAGES is null when no row had a product
    int64_t Pages = 0;
    // SUM(JOB_COST): null without values, an integer while every value is one,
    // otherwise the floating sum.
    bool HasCost = false;
    bool CostIsReal = false;
    int64_t CostInteger = 0;
    double CostReal = 0;
};

// Sums rows whose columns are the group value and what the GROUP BY
// statement sums: COALESCE(JOB_COLOR, 0), COALESCE(JOB_DUPLEX, 0),
// PAGE_COUNT * PAGE_COPIES and JOB_COST. SQLite works out the products, so
// they are its own.
class TUsageGroups {
public:
    // Adds the current row of DB's open statement. False when the row holds a
    // value this summing would not treat exactly as SQLite does (a group value
    // that is a number or a blob, a value to sum that is not an integer, an
    // integer overflow); the caller then lets the GROUP BY statement do the work.
    bool Add(TSQLiteDB& DB);
    // The groups in the order GROUP BY gives them: the null group, then the
    // texts in byte order.
    std::vector<const TUsageGroup*> InKeyOrder() const;

private:
    // The group of the current row's value; none for a value that is not a
    // text or null.
    TUsageGroup* Find(TSQLiteDB& DB);
    std::unordered_map<std::string, size_t> FByKey;
    std::optional<size_t> FNullGroup;
    std::vector<TUsageGroup> FGroups;
};
