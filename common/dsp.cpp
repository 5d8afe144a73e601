#include "common/dsp.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace dsl {

namespace {

// pi as the sum of three doubles. The first two have 32 significant bits, so their
// products with a whole number below 2^21 are exact; the rest of pi, below 2^-66, is the
// third, off by less than 2^-120.
constexpr double PI_HIGH = 3.1415926534682512;       // 0x400921FB54400000
constexpr double PI_MIDDLE = 1.2154201012607932e-10; // 0x3DE0B4611A600000
constexpr double PI_LOW = 4.044532497591901e-21;     // 0x3BB3198A2E037073
constexpr double INVERSE_PI = 0.3183098861837907;

// Arguments from here on are left to the sine: their multiple of pi could pass 2^21.
constexpr double REDUCTION_LIMIT = 1048576.0; // 2^20
// Added to a value below 2^51 in magnitude, 1.5 * 2^52 leaves a sum whose last place is
// 1: the sum is the value rounded to a whole number, plus 1.5 * 2^52, which is even, so
// the sum's lowest significand bit is that whole number's parity.
constexpr double ROUNDING_SHIFT = 6755399441055744.0;
// Below this the computed distance from the multiple of pi is not trusted to have the
// right sign (its error is below 2^-51 of it plus 2^-95), so the sine decides.
constexpr double UNDECIDED = 0x1p-40;

float sineSign(float x)
{
    return sign(static_cast<float>(std::sin(static_cast<double>(x))));
}

} // namespace

float sign(float x)
{
    if (x > 0.0f) {
        return 1.0f;
    }
    if (x == 0.0f) {
        return 0.0f;
    }
    return -1.0f;
}

void replaceBySineSigns(float* values, int length)
{
    for (int i = 0; i < length; ++i) {
        const double x = static_cast<double>(values[i]);
        if (x == 0.0) {
            values[i] = 0.0f; // the sine of either zero is that zero, whose sign is 0
            continue;
        }
        if (!(std::fabs(x) < REDUCTION_LIMIT)) {
            values[i] = sineSign(values[i]);
            continue;
        }
        // x = k * pi + r with k whole and |r| at most a little over pi / 2. x - k * PI_HIGH
        // is exact: both are multiples of 2^-31 (or k is 0) and their difference is below
        // 4. The sine of x is (-1)^k sin(r), and sin(r) has the sign of r.
        const double shifted = x * INVERSE_PI + ROUNDING_SHIFT;
        const double k = shifted - ROUNDING_SHIFT;
        const double r = ((x - k * PI_HIGH) - k * PI_MIDDLE) - k * PI_LOW;
        if (std::fabs(r) < UNDECIDED) {
            values[i] = sineSign(values[i]);
            continue;
        }
        // |sin(x)| is then above 2^-41: its float is not 0 and has the sign of the sine.
        std::uint64_t shiftedBits = 0;
        std::memcpy(&shiftedBits, &shifted, sizeof shiftedBits);
        const bool oddMultiple = (shiftedBits & 1u) != 0;
        values[i] = (r > 0.0) != oddMultiple ? 1.0f : -1.0f;
    }
}

double floatSin(float x)
{
    return std::sin(static_cast<double>(x));
}

double floatCos(float x)
{
    return std::cos(static_cast<double>(x));
}

double floatSqrt(float x)
{
    return std::sqrt(static_cast<double>(x));
}

std::int32_t truncateToInt32(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    // Both bounds are exact doubles; anything outside them would not fit after truncation.
    if (x <= -2147483649.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (x >= 2147483648.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(x);
}

} // namespace dsl
