#pragma once
// Money: a signed 64-bit fixed-point value with four decimals (amount x 10000).
#include <cmath>
#include <cstdint>
#include <string>

#include "CommonException.h"

class TCurrency {
public:
    constexpr TCurrency() = default;
    static constexpr TCurrency FromRaw(int64_t Raw) {
        TCurrency C;
        C.FRaw = Raw;
        return C;
    }
    // Multiply by 10000 and round to nearest, halves to even. An amount that
    // does not fit (or NaN, infinity) raises EConvertError instead of wrapping.
    static TCurrency FromDouble(double Value) {
        const double Scaled = std::nearbyint(Value * 10000.0);  // default mode: to nearest even
        // 2^63 is exactly representable; every double below it converts.
        if (!(Scaled >= -9223372036854775808.0 && Scaled < 9223372036854775808.0)) OutOfRange();
        TCurrency C;
        C.FRaw = static_cast<int64_t>(Scaled);
        return C;
    }
    constexpr int64_t Raw() const { return FRaw; }
    constexpr double ToDouble() const { return static_cast<double>(FRaw) / 10000.0; }

    // Sums and differences that leave the range raise EConvertError.
    TCurrency operator+(TCurrency O) const {
        int64_t Sum;
        if (__builtin_add_overflow(FRaw, O.FRaw, &Sum)) OutOfRange();
        return FromRaw(Sum);
    }
    TCurrency operator-(TCurrency O) const {
        int64_t Difference;
        if (__builtin_sub_overflow(FRaw, O.FRaw, &Difference)) OutOfRange();
        return FromRaw(Difference);
    }
    TCurrency& operator+=(TCurrency O) { return *this = *this + O; }
    constexpr bool operator==(const TCurrency&) const = default;
    // The check takes the defaulted comparison for a local variable of its own.
    constexpr auto operator<=>(const TCurrency&) const = default;  // NOLINT(readability-identifier-naming)

private:
    [[noreturn]] static void OutOfRange() { throw EConvertError("Money value out of range"); }

    int64_t FRaw = 0;
};
