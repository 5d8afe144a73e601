#include "mix/resonant_filter.h"

#include "common/dsp.h"

namespace dsl {

void applyResonantFilter(float* buffer, int length, std::uint16_t frequency, std::uint8_t resonanceByte)
{
    // Every coefficient is computed in double and stored as a float; the outputs depend
    // on each of these roundings.
    const float radius = static_cast<float>(resonanceByte / 256.0);
    const double r = static_cast<double>(radius);
    const float angle = static_cast<float>(
        static_cast<double>(frequency) * static_cast<double>(TWO_PI_APPROX) / static_cast<double>(length));
    const float cosine = static_cast<float>(floatCos(angle));
    const double c = static_cast<double>(cosine);
    const float gainSquared = static_cast<float>(((r - 4.0 * c) + 2.0) * r + 1.0);
    const float oneMinusRadius = static_cast<float>(1.0 - r);
    const double a0 = static_cast<double>(static_cast<float>(floatSqrt(gainSquared) * static_cast<double>(oneMinusRadius)));
    const double a1 = static_cast<double>(static_cast<float>(2.0 * r * c));
    const double a2 = static_cast<double>(static_cast<float>(-r * r));

    for (int i = 0; i < length && i < 2; ++i) {
        buffer[i] = 0.0f;
    }
    // The two previous outputs are carried in registers: each output waits for the one
    // before, so a trip through memory would lengthen every step.
    float older = 0.0f;
    float previous = 0.0f;
    for (int i = 2; i < length; ++i) {
        const float output = static_cast<float>(a0 * static_cast<double>(buffer[i]) + a1 * static_cast<double>(previous)
            + a2 * static_cast<double>(older));
        buffer[i] = output;
        older = previous;
        previous = output;
    }
}

} // namespace dsl
