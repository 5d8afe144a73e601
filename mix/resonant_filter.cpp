/*
 * Derives the filter's three coefficients from the raw settings and hands them to the kernel loop;
 * CBufferMixer::mix takes the same coefficients to that loop itself when it shapes in the same
 * pass.
 */
#include "mix/resonant_filter.h"

#include "dsp/dsp.h"
#include "mix/resonant_filter_kernel.h"

namespace dsl {

ResonantFilterCoefficients resonantFilterCoefficients(std::uint16_t frequency, std::uint8_t resonanceByte, int length)
{
    // Every coefficient is computed in double and stored as a float; the outputs depend
    // on each of these roundings.
    const float radius = static_cast<float>(resonanceByte / 256.0);
    const double r = static_cast<double>(radius);
    const float angle = static_cast<float>(
        static_cast<double>(frequency) * static_cast<double>(TWO_PI_APPROX) / static_cast<double>(length));
    const float cosine = static_cast<float>(floatCos(angle));
    const double c = static_cast<double>(cosine);
    // Equals (1 + r)^2 - 4rc, at least (1 - r)^2 while c is at most 1, so the root below gets a
    // positive value. With r = 0.5 and c = 1 it is 0.25, giving a0 = 0.25, a1 = 1, a2 = -0.25.
    const float gainSquared = static_cast<float>(((r - 4.0 * c) + 2.0) * r + 1.0);
    const float oneMinusRadius = static_cast<float>(1.0 - r);
    const float a0 = static_cast<float>(floatSqrt(gainSquared) * static_cast<double>(oneMinusRadius));
    const float a1 = static_cast<float>(2.0 * r * c);
    const float a2 = static_cast<float>(-r * r);
    return {static_cast<double>(a0), static_cast<double>(a1), static_cast<double>(a2)};
}

void applyResonantFilter(float* buffer, int length, std::uint16_t frequency, std::uint8_t resonanceByte)
{
    // The identity function stands where the mixer passes its waveshaper curve, so outputs stay as
    // filtered.
    runResonantFilter(buffer, length, resonantFilterCoefficients(frequency, resonanceByte, length),
        [](float output) { return output; });
}

} // namespace dsl
