#pragma once
// Money: a signed 64-bit fixed-point value with four decimals (amount x 10000).
#include <cmath>
#include <cstdint>

class TCurrency {
public:
    constexpr TCurrency() = default;
    static constexpr TCurrency FromRaw(int64_t raw) { TCurrency c; c.FRaw = raw; return c; }
    // Multiply by 10000 and round to nearest, halves to even.
    static TCurrency FromDouble(double value) {
        TCurrency c;
        c.FRaw = static_cast<int64_t>(std::nearbyint(value * 10000.0));  // default mode: to nearest even
        return c;
    }
    constexpr int64_t Raw() const { return FRaw; }
    constexpr double ToDouble() const { return static_cast<double>(FRaw) / 10000.0; }

    constexpr TCurrency operator+(TCurrency o) const { return FromRaw(FRaw + o.FRaw); }
    constexpr TCurrency operator-(TCurrency o) const { return FromRaw(FRaw - o.FRaw); }
    constexpr TCurrency& operator+=(TCurrency o) { FRaw += o.FRaw; return *this; }
    constexpr bool operator==(const TCurrency&) const = default;
    constexpr auto operator<=>(const TCurrency&) const = default;

private:
    int64_t FRaw = 0;
};
