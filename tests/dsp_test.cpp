#include "dsp/dsp.h"
#include "dsp/random.h"
#include "dsp/show_error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

TEST(Sign, GivesOneZeroOrMinusOneAndMinusOneForNaN)
{
    const struct {
        float x;
        float expected;
    } cases[] = {{2.5f, 1.0f}, {1e-40f, 1.0f}, {infinity, 1.0f}, {0.0f, 0.0f}, {-0.0f, 0.0f}, {-3.0f, -1.0f},
        {-infinity, -1.0f}, {notANumber, -1.0f}};
    for (const auto& each : cases) {
        EXPECT_EQ(dsl::sign(each.x), each.expected) << each.x;
    }
}

// What the square wave computed before it took the shortcut.
float plainSineSign(float x)
{
    return dsl::sign(static_cast<float>(std::sin(static_cast<double>(x))));
}

std::uint32_t bitsOf(float x)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

float floatFromBits(std::uint32_t bits)
{
    float x = 0.0f;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Compares replaceBySineSigns with the sine's own sign on every value, bit for bit.
void expectSineSigns(std::vector<float> values)
{
    const std::vector<float> arguments = values;
    dsl::replaceBySineSigns(values.data(), static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float expected = plainSineSign(arguments[i]);
        ASSERT_EQ(std::memcmp(&values[i], &expected, sizeof expected), 0)
            << "x = " << arguments[i] << " (bits " << std::hex << bitsOf(arguments[i]) << ")";
    }
}

TEST(ReplaceBySineSigns, MatchesTheSignOfTheSineNextToEveryMultipleOfPi)
{
    // The floats nearest each multiple of pi up to where the reduction stops, four places
    // to either side, both signs: where the side of the multiple is hardest to tell.
    std::vector<float> values;
    for (int k = 0; k <= 340000; ++k) {
        const std::uint32_t nearest = bitsOf(static_cast<float>(k * 3.14159265358979323846));
        for (std::uint32_t bits = nearest > 4 ? nearest - 4 : 0; bits <= nearest + 4; ++bits) {
            values.push_back(floatFromBits(bits));
            values.push_back(-floatFromBits(bits));
        }
    }
    expectSineSigns(values);
}

TEST(ReplaceBySineSigns, MatchesTheSignOfTheSineOnSpecialAndScatteredValues)
{
    std::vector<float> values = {0.0f, -0.0f, 1e-45f, -1e-45f, 1e-38f, 1.0f, infinity, -infinity, notANumber,
        -notANumber, 1048575.9f, 1048576.0f, -1048576.0f, 1048577.0f, 3.0e38f};
    // Scattered bit patterns over every exponent (a fixed linear congruential walk).
    std::uint32_t bits = 12345;
    for (int i = 0; i < 1000000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        values.push_back(floatFromBits(bits));
    }
    expectSineSigns(values);
}

TEST(TruncateToInt32, TruncatesTowardZeroAndNeverOverflows)
{
    const struct {
        double x;
        std::int32_t expected;
    } cases[] = {{1.9, 1}, {-1.9, -1}, {2147483647.9, 2147483647}, {-2147483648.9, -2147483647 - 1},
        {2147483648.0, 2147483647}, {-2147483649.0, -2147483647 - 1}, {1e300, 2147483647},
        {-std::numeric_limits<double>::infinity(), -2147483647 - 1}, {std::nan(""), 0}};
    for (const auto& each : cases) {
        EXPECT_EQ(dsl::truncateToInt32(each.x), each.expected) << each.x;
    }
}

TEST(TwoPiApprox, IsTheFloatJustBelowTwoPi)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &dsl::TWO_PI_APPROX, sizeof bits);
    EXPECT_EQ(bits, 0x40C90FDAu);
}

TEST(CRandom, ReproducesTheLinearCongruentialSequence)
{
    // First values after seeding with the noise seed, worked out by hand from
    // state = state * 214013 + 2531011 (mod 2^32), value = (state >> 16) & 0x7FFF.
    dsl::CRandom random(123467);
    for (const int expected : {10013, 9978, 10048, 18570, 22862}) {
        EXPECT_EQ(random.next(), expected);
    }
    random.seed(123467);
    EXPECT_EQ(random.next(), 10013);
}

TEST(ShowError, FormatsIntoItsBufferAndCutsLongTexts)
{
    dsltest::CapturedErrors errors;
    dsl::showError("CBufferMixer::addBuffer - wrong param (%d, %d).", 8, 0);
    const std::string longText(400, 'x');
    dsl::showError("%s", longText.c_str());
    ASSERT_EQ(errors.texts().size(), 2u);
    EXPECT_EQ(errors.texts()[0], "CBufferMixer::addBuffer - wrong param (8, 0).");
    EXPECT_EQ(errors.texts()[1], std::string(dsl::ERROR_TEXT_SIZE - 1, 'x'));
}

} // namespace
