#include <gtest/gtest.h>

#include <limits>

#include "CommonCurrency.h"
#include "CommonTestSupport.h"

// A float becomes money by multiplying by 10000 and rounding to nearest, with
// halves going to the even neighbour.
TEST(CommonCurrencyFromDouble, RoundsHalvesToEven) {
    struct Case {
        double Value;
        int64_t Raw;
    } Cases[] = {
        {0.12345, 1234},   // 1234.5 -> even 1234
        {0.12355, 1236},   // 1235.5 -> even 1236
        {0.00025, 2},      // 2.5 -> 2
        {0.00035, 4},      // 3.5 -> 4
        {-0.00005, 0},     // -0.5 -> 0
        {-0.00025, -2},    // -2.5 -> -2
        {-0.00035, -4},    // -3.5 -> -4
        {0.00015, 1},      // 1.4999999999999998 as a double: below the half
        {1.00005, 10001},  // 10000.500000000002 as a double: above the half
        {1.5, 15000},     {-2.75, -27500}, {0.1 + 0.2, 3000},  // 3000.0000000000005
        {0, 0},
    };
    for (const auto& C : Cases) EXPECT_EQ(TCurrency::FromDouble(C.Value).Raw(), C.Raw) << C.Value;
}

TEST(CommonCurrencyFromDouble, FloatRoundTripOfTheWireKeepsTheAmount) {
    // Money travels as a float (the amount / 10000) and comes back by rounding.
    for (int64_t Raw :
         {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{12345}, int64_t{-98765432}, int64_t{1234567890123}}) {
        float Wire = static_cast<float>(TCurrency::FromRaw(Raw).ToDouble());
        double Back = TCurrency::FromDouble(Wire).ToDouble();
        EXPECT_NEAR(Back, TCurrency::FromRaw(Raw).ToDouble(), std::abs(Raw) * 1e-7 / 10000 + 1e-4) << Raw;
    }
    EXPECT_EQ(TCurrency::FromDouble(static_cast<float>(1.5)).Raw(), 15000);
}

TEST(CommonCurrencyArithmetic, ExactFixedPointSums) {
    TCurrency Sum;
    for (int I = 0; I < 10; ++I) Sum += TCurrency::FromDouble(0.1);
    EXPECT_EQ(Sum.Raw(), 10000);
    EXPECT_EQ((TCurrency::FromRaw(5) - TCurrency::FromRaw(7)).Raw(), -2);
    EXPECT_LT(TCurrency::FromRaw(-1), TCurrency());
}

// Amounts beyond the fixed-point range are conversion errors, never a wrapped
// or undefined value.
TEST(CommonCurrencyRange, OutOfRangeAmountsRaise) {
    const double Nan = std::numeric_limits<double>::quiet_NaN(),
                 Inf = std::numeric_limits<double>::infinity();
    for (double Value : {2e16, -2e16, 922337203685477.5808, 1e300, Nan, Inf, -Inf})
        EXPECT_EQ(commontest::ErrorOf([&] { TCurrency::FromDouble(Value); }), "Money value out of range")
            << Value;
    // The largest amounts that fit still convert.
    EXPECT_EQ(TCurrency::FromDouble(-922337203685477.5808).Raw(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(TCurrency::FromDouble(9e14).Raw(), int64_t{9000000000000000000});
    const TCurrency Top = TCurrency::FromRaw(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(commontest::ErrorOf([&] { (void)(Top + TCurrency::FromRaw(1)); }), "Money value out of range");
    EXPECT_EQ(commontest::ErrorOf([&] { (void)(TCurrency::FromRaw(-2) - Top); }), "Money value out of range");
    EXPECT_EQ((Top - TCurrency::FromRaw(1)).Raw(), std::numeric_limits<int64_t>::max() - 1);
}
