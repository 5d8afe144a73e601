#include "synth/noise_wave.h"

#include "dsp/dsp.h"
#include "dsp/random.h"
#include "dsp/vector_loops.h"
#include "synth/sample_generator.h"

#include <array>

namespace dsl {

namespace {

// Remainders of the random generator's values (0..CRandom::MAX_VALUE) by a divisor of 2 to
// 2^17, through a reciprocal rounded up: for value = q * d + r the product
// value * reciprocal / 2^32 exceeds value / d by less than 1 / d (value * (reciprocal *
// d - 2^32) < 2^15 * 2^17), so its whole part is exactly q. From 2 up the reciprocal
// fits 32 bits, which lets the compiler take several values at once.
class SmallDivisor {
public:
    static constexpr std::int32_t SMALLEST = 2;
    static constexpr std::int32_t LARGEST = 1 << 17;

    explicit SmallDivisor(std::int32_t d)
        : divisor(static_cast<std::uint32_t>(d)),
          reciprocal(static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + divisor - 1) / divisor))
    {
    }

    int remainder(std::uint32_t value) const
    {
        const std::uint64_t quotient = (static_cast<std::uint64_t>(value) * reciprocal) >> 32;
        return static_cast<int>(value - static_cast<std::uint32_t>(quotient) * divisor);
    }

private:
    std::uint32_t divisor;
    std::uint32_t reciprocal;
};

// The values every noise generator draws, in order. Each generate starts the generator
// from the same seed, so the sequence is always the same one and is worked out once,
// when the program is compiled.
using NoiseValues = std::array<std::uint16_t, SAMPLE_RATE>;

constexpr NoiseValues drawNoiseValues()
{
    NoiseValues values{};
    CRandom random(CSampleGenerator::NOISE_SEED);
    for (std::uint16_t& each : values) {
        each = static_cast<std::uint16_t>(random.next());
    }
    return values;
}

#if defined(DSL_NOISE_VALUES_AT_RUN_TIME)
// A build for size (the browser's player) draws them at the first noise instead of
// carrying their 88 kB: the same function, so the same values. Assigned, not
// initialised, so that the compiler does not work them out after all.
const NoiseValues& noiseValues()
{
    static NoiseValues values;
    static bool drawn = false;
    if (!drawn) {
        values = drawNoiseValues();
        drawn = true;
    }
    return values;
}
#else
constexpr NoiseValues NOISE_VALUES = drawNoiseValues();
constexpr const NoiseValues& noiseValues()
{
    return NOISE_VALUES;
}
#endif

} // namespace

// Writes the raw noise: each value is 2 * (random % (amplitude + 1)) - amplitude.
DSL_VECTOR_LOOPS void renderNoise(float* samples, int length, float amplitude)
{
    const double amplitudeValue = static_cast<double>(amplitude);
    const std::int32_t modulus = truncateToInt32(amplitudeValue + 1.0);
    if (length <= SAMPLE_RATE && modulus >= SmallDivisor::SMALLEST && modulus <= SmallDivisor::LARGEST) {
        const SmallDivisor divisor(modulus);
        const NoiseValues& values = noiseValues();
        for (int i = 0; i < length; ++i) {
            const int remainder = divisor.remainder(values[static_cast<std::size_t>(i)]);
            samples[i] = static_cast<float>(static_cast<double>(2 * remainder) - amplitudeValue);
        }
        return;
    }
    // The other moduli: 1, above 2^17, negative, and 0, whose remainder is taken as 0.
    CRandom random(CSampleGenerator::NOISE_SEED);
    for (int i = 0; i < length; ++i) {
        const int value = random.next();
        const int remainder = modulus != 0 ? value % modulus : 0;
        samples[i] = static_cast<float>(static_cast<double>(2 * remainder) - amplitudeValue);
    }
}


} // namespace dsl
