// The compiler must keep every rounding to float that the code writes out. GCC 12's
// straight-line vectorizer, which the build switches off, drops the rounding of two
// neighbouring products that are stored as floats and widened again: the second product
// here came back unrounded.

#include <gtest/gtest.h>

namespace {

struct Widened {
    double first;
    double second;
};

// Kept out of line and fed from volatile values, so that the compiler sees the pattern as
// the library's code has it and cannot work the results out beforehand.
__attribute__((noinline)) Widened productsStoredAsFloats(double x, float y, double z, float w)
{
    const float first = static_cast<float>(x * static_cast<double>(y));
    const float second = static_cast<float>(z * static_cast<double>(w));
    return {static_cast<double>(first), static_cast<double>(second)};
}

TEST(Toolchain, KeepsTheFloatRoundingOfNeighbouringProducts)
{
    volatile double x = 0.1;
    volatile float y = 0.3f;
    volatile double z = 0.7;
    volatile float w = 0.9f;
    const Widened widened = productsStoredAsFloats(x, y, z, w);
    // 0.1 * 0.3f and 0.7 * 0.9f rounded to the nearest float; unrounded, the second would
    // be 0.62999998331069946.
    EXPECT_EQ(widened.first, 0x1.eb852p-6);
    EXPECT_EQ(widened.second, 0x1.428f5cp-1);
}

} // namespace
