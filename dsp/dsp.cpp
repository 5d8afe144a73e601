#include "dsp/dsp.h"

#include "dsp/float_bits.h"
#include "dsp/vector_loops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dsl {

namespace {

constexpr double INVERSE_PI = 0.3183098861837907; // 1 / pi, rounded

// Arguments from here on are left to the sine, so that x / pi stays below 2^19.
constexpr double REDUCTION_LIMIT = 1048576.0; // 2^20
// Added to a value below 2^51 in magnitude, 1.5 * 2^52 leaves a sum whose last place is
// 1: the sum is the value rounded to a whole number, plus 1.5 * 2^52, which is even, so
// subtracting it gives that whole number and the sum's lowest significand bit is its
// parity.
constexpr double ROUNDING_SHIFT = 6755399441055744.0;
// A computed fraction at least this far from 0 has the sign of the true one (the quotient
// is off by less than 2^-33), and the sine is then far from 0 (above 2^-31 in magnitude).
constexpr double CLEAR = 0x1p-30;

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

// x = (k + fraction) * pi with k whole and |fraction| at most a little over 1/2; the sine
// of x is (-1)^k sin(fraction * pi), and that has the sign of fraction. The quotient x / pi
// is computed within 2^-33 (it is below 2^19 and off by two roundings), and k and the
// fraction are exact from it, so a fraction of at least CLEAR has the sign of the true
// one. Each block is first taken that way throughout, without a branch; the values next
// to a multiple of pi, zeros, and those too large or not finite are then done one by one.
DSL_VECTOR_LOOPS void replaceBySineSigns(float* values, int length)
{
    constexpr int BLOCK = 256;
    float signs[BLOCK];
    std::uint32_t unclear[BLOCK]; // as wide as a float, so that the loop takes no more at a time than its doubles allow
    for (int start = 0; start < length; start += BLOCK) {
        const int count = std::min(BLOCK, length - start);
        float* block = values + start;
        for (int i = 0; i < count; ++i) {
            const double x = static_cast<double>(block[i]);
            const double quotient = x * INVERSE_PI;
            const double shifted = quotient + ROUNDING_SHIFT;
            const double k = shifted - ROUNDING_SHIFT;
            const double fraction = quotient - k;
            // The fraction with its sign flipped for an odd k: the sum's lowest bit, the
            // parity of k, moved onto the sign bit.
            const double oriented = doubleOf(bitsOf(fraction) ^ (bitsOf(shifted) << 63));
            // False for zeros (their fraction is 0) and for NaN and infinities.
            const bool clear = std::fabs(x) < REDUCTION_LIMIT && std::fabs(fraction) >= CLEAR;
            signs[i] = oriented > 0.0 ? 1.0f : -1.0f;
            unclear[i] = clear ? 0 : 1;
        }
        unsigned anyUnclear = 0;
        for (int i = 0; i < count; ++i) {
            anyUnclear |= unclear[i];
        }
        if (anyUnclear != 0) {
            for (int i = 0; i < count; ++i) {
                if (unclear[i] != 0) {
                    // The sine of either zero is that zero, whose sign is 0; elsewhere the
                    // sine decides.
                    signs[i] = block[i] == 0.0f ? 0.0f : sineSign(block[i]);
                }
            }
        }
        std::copy(signs, signs + count, block);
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
