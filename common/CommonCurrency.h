#pragma once
// Money: a signed 64-bit fixed-point value with four decimals (amount x 10000).
#include <cmath>
#include <cstdint>
#include <string>

#include "CommonException.h"

class TCurrency {
public:
    constexpr TCurrency() = default;
    static constexpr TCurrency FromRaw(int64_t raw) {
        TCurrency c;
        c.FRaw = raw;
        return c;
    }
    // Multiply by 10000 and round to nearest, halves to even. An amount that
    // does not fit (or NaN, infinity) raises EConvertError instead of wrapping.
    static TCurrency FromDouble(double value) {
        const double scaled = std::nearbyint(value * 10000.0);  // default mode: to nearest even
        // 2^63 is exactly representable; every double below it converts.
        if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) OutOfRange();
        TCurrency c;
        c.FRaw = static_cast<int64_t>(scaled);
        return c;
    }
    constexpr int64_t Raw() const { return FRaw; }
    constexpr double ToDouble() const { return static_cast<double>(FRaw) / 10000.0; }

    // Sums and differences that leave the range raise EConvertError.
    TCurrency operator+(TCurrency o) const {
        int64_t sum;
        if (__builtin_add_overflow(FRaw, o.FRaw, &sum)) OutOfRange();
        return FromRaw(sum);
    }
    TCurrency operator-(TCurrency o) const {
        int64_t difference;
        if (__builtin_sub_overflow(FRaw, o.FRaw, &difference)) OutOfRange();
        return FromRaw(difference);
    }
    TCurrency& operator+=(TCurrency o) { return *this = *this + o; }
    constexpr bool operator==(const TCurrency&) const = default;
    constexpr auto operator<=>(const TCurrency&) const = default;

private:
    [[noreturn]] static void OutOfRange() { throw EConvertError("Money value out of range"); }

    int64_t FRaw = 0;
};
