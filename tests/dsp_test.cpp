#include "common/dsp.h"
#include "common/random.h"
#include "common/show_error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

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
