#include <gtest/gtest.h>

#include <limits>

#include "CommonCurrency.h"
#include "CommonTestSupport.h"

// A float becomes money by multiplying by 10000 and rounding to nearest, with
// halves going to the even neighbour.
TEST(CommonCurrencyFromDouble, RoundsHalvesToEven) {
    struct Case {
        double value;
        int64_t raw;
    } cases[] = {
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
    for (const auto& c : cases) EXPECT_EQ(TCurrency::FromDouble(c.value).Raw(), c.raw) << c.value;
}

TEST(CommonCurrencyFromDouble, FloatRoundTripOfTheWireKeepsTheAmount) {
    // Money travels as a float (the amount / 10000) and comes back by rounding.
    for (int64_t raw :
         {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{12345}, int64_t{-98765432}, int64_t{1234567890123}}) {
        float wire = static_cast<float>(TCurrency::FromRaw(raw).ToDouble());
        double back = TCurrency::FromDouble(wire).ToDouble();
        EXPECT_NEAR(back, TCurrency::FromRaw(raw).ToDouble(), std::abs(raw) * 1e-7 / 10000 + 1e-4) << raw;
    }
    EXPECT_EQ(TCurrency::FromDouble(static_cast<float>(1.5)).Raw(), 15000);
}

TEST(CommonCurrencyArithmetic, ExactFixedPointSums) {
    TCurrency sum;
    for (int i = 0; i < 10; ++i) sum += TCurrency::FromDouble(0.1);
    EXPECT_EQ(sum.Raw(), 10000);
    EXPECT_EQ((TCurrency::FromRaw(5) - TCurrency::FromRaw(7)).Raw(), -2);
    EXPECT_LT(TCurrency::FromRaw(-1), TCurrency());
}

// Amounts beyond the fixed-point range are conversion errors, never a wrapped
// or undefined value.
TEST(CommonCurrencyRange, OutOfRangeAmountsRaise) {
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    for (double value : {2e16, -2e16, 922337203685477.5808, 1e300, nan, inf, -inf})
        EXPECT_EQ(commontest::ErrorOf([&] { TCurrency::FromDouble(value); }), "Money value out of range")
            << value;
    // The largest amounts that fit still convert.
    EXPECT_EQ(TCurrency::FromDouble(-922337203685477.5808).Raw(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(TCurrency::FromDouble(9e14).Raw(), int64_t{9000000000000000000});
    const TCurrency top = TCurrency::FromRaw(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(commontest::ErrorOf([&] { (void)(top + TCurrency::FromRaw(1)); }), "Money value out of range");
    EXPECT_EQ(commontest::ErrorOf([&] { (void)(TCurrency::FromRaw(-2) - top); }), "Money value out of range");
    EXPECT_EQ((top - TCurrency::FromRaw(1)).Raw(), std::numeric_limits<int64_t>::max() - 1);
}
