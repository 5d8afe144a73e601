// The compiler must keep every rounding to float that the code writes out. GCC 12's
// straight-line vectorizer, which the build switches off, drops the rounding of two
// neighbouring products that are stored as floats and widened again: the second product
// here came back unrounded.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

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

namespace {

// Random floats of every exponent, sign and significand, NaN and infinities among them.
float anyFloat(std::uint64_t& state)
{
    state = state * 6364136223846793005u + 1442695040888963407u;
    const auto bits = static_cast<std::uint32_t>(state >> 32);
    float x = 0.0f;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// The mixer adds, and the envelope divides, in float where the code's arithmetic is a
// double operation rounded to a float: the same result, since 53 >= 2 * 24 + 2. Checked
// here on this platform, with operands of all sizes and of neighbouring sizes.
TEST(Toolchain, AFloatSumOrQuotientIsTheDoubleOneRounded)
{
    std::uint64_t state = 12345;
    for (int i = 0; i < 4000000; ++i) {
        const float a = anyFloat(state);
        float b = anyFloat(state);
        if (i % 2 == 0 && std::isfinite(a) && std::isfinite(b) && a != 0.0f) {
            b = std::ldexp(std::fabs(b) / std::ldexp(1.0f, std::ilogb(b)), std::ilogb(a) - i % 40) * (b < 0 ? -1.0f : 1.0f);
        }
        ASSERT_TRUE(sameBits(a + b, static_cast<float>(static_cast<double>(a) + static_cast<double>(b)))) << a << " " << b;
    }
    volatile float divisor = 255.0f;
    for (std::uint32_t level = 0; level < 255u * 44100u; level += 7) {
        const float x = static_cast<float>(level) / 44100.0f;
        ASSERT_TRUE(sameBits(x / divisor, static_cast<float>(static_cast<double>(x) / 255.0))) << x;
    }
}

} // namespace
