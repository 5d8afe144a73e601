// The sample loops take shortcuts for speed: buffers already silent are left alone, a
// reloaded sample silences only what the description does not render, curves are built in
// one pass and just before they are first read, a square wave and a sine under a zero
// envelope take the sign of the sine instead of the sine, a sawtooth repeats a period
// wherever its frequency holds, positions are counted instead of divided out, noise comes
// from a table and its remainders through a reciprocal, and the mixer sums in blocks and
// runs filter and waveshaper in one pass. Each shortcut must give exactly the bits the
// straightforward computation gives; here each is compared, bit for bit, with that
// computation written out plainly, on a table of inputs that reaches every shortcut and
// every way out of it.

#include "sample/sample.h"
#include "dsp/dsp.h"
#include "dsp/float_bits.h"
#include "dsp/random.h"
#include "full_description.h"
#include "mix/buffer_mixer.h"
#include "synth/envelope.h"
#include "synth/sample_generator.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using dsl::SAMPLE_RATE;
using Buffer = std::vector<float>;
using Params = std::array<std::uint8_t, dsl::CEnvelope::PARAM_COUNT>;

const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
const float INFINITE = std::numeric_limits<float>::infinity();

// The index of the first value whose bits differ, or -1. Two NaNs count as the same:
// which of two NaN operands a product passes on depends on the order the compiler puts
// the operands in, and every NaN converts to the same output sample, 0.
int firstDifference(const float* expected, const float* actual, int length)
{
    for (int i = 0; i < length; ++i) {
        if (std::memcmp(&expected[i], &actual[i], sizeof(float)) != 0
            && !(std::isnan(expected[i]) && std::isnan(actual[i]))) {
            return i;
        }
    }
    return -1;
}

// The curve computed as described: fill with the base level, draw each segment, then divide
// every value by 255.
Buffer plainEnvelope(const Params& p)
{
    const std::int32_t length = SAMPLE_RATE;
    std::array<std::int32_t, 6> times{};
    std::int32_t time = 0;
    for (int k = 0; k < 6; ++k) {
        time += p[static_cast<std::size_t>(k)] * length / 255;
        times[static_cast<std::size_t>(k)] = time;
    }
    const std::array<std::int32_t, 6> levels{p[6], p[7], p[7], p[8], p[8], p[6]};
    Buffer values(SAMPLE_RATE, static_cast<float>(p[6]));
    for (std::size_t k = 0; k + 1 < 6; ++k) {
        const std::int32_t end = std::min(times[k + 1], length);
        const double duration = static_cast<double>(times[k + 1] - times[k]);
        for (std::int32_t j = times[k]; j < end; ++j) {
            const std::int32_t step = (levels[k + 1] - levels[k]) * (j - times[k]);
            values[static_cast<std::size_t>(j)]
                = static_cast<float>(static_cast<double>(levels[k]) + static_cast<double>(step) / duration);
        }
    }
    for (float& value : values) {
        value = static_cast<float>(static_cast<double>(value) / 255.0);
    }
    return values;
}

struct GeneratorCase {
    int waveform;
    float amplitude;
    std::uint16_t frequency;
    const float* amplitudeEnvelope; // null: off
    const float* frequencyEnvelope; // null: off
};

// One sample after another, every value computed from scratch.
Buffer plainGenerator(const GeneratorCase& c)
{
    Buffer out(SAMPLE_RATE);
    dsl::CRandom random(dsl::CSampleGenerator::NOISE_SEED);
    const double amplitude = static_cast<double>(c.amplitude);
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        const float factor = c.frequencyEnvelope != nullptr ? c.frequencyEnvelope[(i + 1) / 2] : 1.0f;
        const float f = static_cast<float>(static_cast<double>(c.frequency) * static_cast<double>(factor));
        double value = 0.0;
        if (c.waveform <= 1) {
            const float phase = static_cast<float>(static_cast<double>(dsl::TWO_PI_APPROX) * static_cast<double>(f)
                * static_cast<double>(i) / static_cast<double>(SAMPLE_RATE));
            const double sine = dsl::floatSin(phase);
            value = c.waveform == 0 ? sine * amplitude : static_cast<double>(dsl::sign(static_cast<float>(sine))) * amplitude;
        } else if (c.waveform == 2) {
            if (f != 0.0f) {
                const double period = static_cast<double>(SAMPLE_RATE) / static_cast<double>(f);
                std::int32_t position = i;
                bool silent = false;
                if (period < 2147483648.0) {
                    const std::int32_t whole = dsl::truncateToInt32(period);
                    silent = whole == 0;
                    position = silent ? 0 : i % whole;
                }
                if (!silent) {
                    value = 2.0 * (static_cast<double>(position) * amplitude) / period - amplitude;
                }
            }
        } else {
            const int drawn = random.next();
            const std::int32_t modulus = dsl::truncateToInt32(amplitude + 1.0);
            const int remainder = modulus != 0 ? drawn % modulus : 0;
            value = static_cast<double>(2 * remainder) - amplitude;
        }
        const float raw = static_cast<float>(value);
        const float scale = c.amplitudeEnvelope != nullptr ? c.amplitudeEnvelope[i] : 1.0f;
        out[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<double>(raw) * (static_cast<double>(scale) / 255.0));
    }
    return out;
}

std::string describeCase(const GeneratorCase& c)
{
    return "waveform " + std::to_string(c.waveform) + ", amplitude " + std::to_string(c.amplitude) + ", frequency "
        + std::to_string(c.frequency) + (c.amplitudeEnvelope != nullptr ? ", amplitude envelope" : "")
        + (c.frequencyEnvelope != nullptr ? ", frequency envelope" : "");
}

// A curve with a stretch of every kind of value an envelope buffer could be handed:
// steady, ramps, zero of both signs, negative, tiny (periods too long for an int), huge,
// infinite and NaN.
Buffer oddFactors()
{
    Buffer values(SAMPLE_RATE, 0.5f);
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        const int stretch = i / 2000;
        float& value = values[static_cast<std::size_t>(i)];
        switch (stretch % 11) {
        case 0: value = static_cast<float>(i % 2000) / 2000.0f; break;
        case 1: value = 0.0f; break;
        case 2: value = -0.0f; break;
        case 3: value = -0.25f - static_cast<float>(i % 7) / 10.0f; break;
        case 4: value = 1.0e-30f; break;
        case 5: value = 1.0e30f; break;
        case 6: value = INFINITE; break;
        case 7: value = NOT_A_NUMBER; break;
        case 8: value = static_cast<float>(i % 97) / 13.0f; break;
        case 9: value = 2.0f; break;
        default: break;
        }
    }
    return values;
}

// Amplitude factors in stretches of +0.0, -0.0 and 0.5: where they are zero a sine needs
// only the sign of its value.
Buffer silentStretches()
{
    Buffer values(SAMPLE_RATE);
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        const int stretch = (i / 3000) % 3;
        values[static_cast<std::size_t>(i)] = stretch == 0 ? 0.0f : stretch == 1 ? -0.0f : 0.5f;
    }
    return values;
}

TEST(FastPaths, envelopeBuildsAsFillSegmentsAndDivide)
{
    std::vector<Params> table = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 255, 0, 0},
        {255, 0, 0, 0, 0, 0, 10, 0, 0},
        {0, 1, 0, 0, 0, 0, 0, 255, 0},
        {0, 10, 5, 20, 30, 40, 0, 255, 100},
        {3, 11, 5, 20, 30, 40, 7, 246, 101},
        {255, 255, 255, 255, 255, 255, 10, 200, 100}, // breakpoints far past the buffer
        {100, 100, 100, 0, 0, 0, 0, 0, 1},
        {0, 0, 0, 0, 0, 0, 0, 0, 77}, // only the sustain level: held for no time
        {0, 200, 0, 0, 0, 0, 0, 255, 255},
        {0, 1, 4, 60, 0, 0, 0, 255, 0},
    };
    dsl::CRandom bytes(77);
    for (int n = 0; n < 40; ++n) {
        Params p{};
        for (std::uint8_t& each : p) {
            each = static_cast<std::uint8_t>(bytes.next() & 0xFF);
        }
        table.push_back(p);
    }
    dsl::CEnvelope envelope;
    const Params silent{};
    for (const Params& p : table) {
        // Each curve is built after a silent one and after a loud one, so that a buffer
        // left alone as silent is never wrongly trusted.
        for (const Params& each : {p, silent, p, p}) {
            envelope.params = each;
            const Buffer expected = plainEnvelope(each);
            EXPECT_EQ(firstDifference(expected.data(), envelope.build(), SAMPLE_RATE), -1)
                << "params " << int(each[0]) << " " << int(each[1]) << " " << int(each[2]) << " " << int(each[3])
                << " " << int(each[4]) << " " << int(each[5]) << " " << int(each[6]) << " " << int(each[7]) << " "
                << int(each[8]);
        }
    }
}

TEST(FastPaths, generatorRendersAsEverySampleOnItsOwn)
{
    dsl::CEnvelope curve;
    curve.params = {0, 10, 5, 20, 30, 40, 35, 210, 105};
    const Buffer ramps(curve.build(), curve.build() + SAMPLE_RATE);
    const Buffer odd = oddFactors();

    std::vector<GeneratorCase> table;
    // Sines and squares: the sine call is costly, so a few cases each.
    for (const int waveform : {0, 1}) {
        table.push_back({waveform, 0.0f, 0, nullptr, nullptr}); // a reset generator
        table.push_back({waveform, -0.0f, 0, nullptr, nullptr});
        table.push_back({waveform, 0.0f, 441, nullptr, nullptr}); // zero amplitude, signed zeros
        table.push_back({waveform, 255.0f, 441, nullptr, nullptr});
        table.push_back({waveform, 90.0f, 110, ramps.data(), ramps.data()});
        table.push_back({waveform, 130.0f, 65535, odd.data(), odd.data()});
        table.push_back({waveform, NOT_A_NUMBER, 0, nullptr, nullptr});
    }
    // Sines under stretches of silence, with phases of every kind there: -0.0 (sample 0
    // at a negative frequency), infinite and NaN (from the odd factors), and ordinary.
    const Buffer silent = silentStretches();
    Buffer negativeStart = odd;
    negativeStart[0] = -0.5f;
    const std::vector<const float*> frequencyCurves = {nullptr, ramps.data(), odd.data(), negativeStart.data()};
    for (const float* frequencyFactors : frequencyCurves) {
        for (const float amplitude : {255.0f, 90.0f, 0.0f, -0.0f, -3.0f, NOT_A_NUMBER, INFINITE, 1.0e-45f}) {
            table.push_back({0, amplitude, 441, silent.data(), frequencyFactors});
        }
    }
    // Sawtooth and noise are cheap: every edge of their shortcuts.
    for (const float amplitude : {0.0f, -0.0f, 1.0f, 130.0f, 255.0f, -3.0f, 131071.0f, 131072.0f, 1.0e9f, NOT_A_NUMBER}) {
        for (const int frequency : {0, 1, 100, 441, 30000, 44100, 44101, 65535}) {
            table.push_back({2, amplitude, static_cast<std::uint16_t>(frequency), nullptr, nullptr});
            table.push_back({2, amplitude, static_cast<std::uint16_t>(frequency), ramps.data(), ramps.data()});
            table.push_back({2, amplitude, static_cast<std::uint16_t>(frequency), nullptr, odd.data()});
        }
        table.push_back({3, amplitude, 440, nullptr, nullptr});
        table.push_back({3, amplitude, 440, odd.data(), nullptr});
    }
    for (int amplitude = 0; amplitude < 256; ++amplitude) {
        table.push_back({3, static_cast<float>(amplitude), 0, nullptr, nullptr});
    }

    dsl::CSampleGenerator generator;
    for (const GeneratorCase& c : table) {
        generator.waveform = static_cast<std::int8_t>(c.waveform);
        generator.amplitude = c.amplitude;
        generator.frequency = c.frequency;
        generator.useAmplitudeEnvelope = c.amplitudeEnvelope != nullptr ? 1 : 0;
        generator.useFrequencyEnvelope = c.frequencyEnvelope != nullptr ? 1 : 0;
        ASSERT_EQ(generator.generate(c.amplitudeEnvelope, c.frequencyEnvelope), 1);
        const Buffer expected = plainGenerator(c);
        EXPECT_EQ(firstDifference(expected.data(), generator.getBuffer(), SAMPLE_RATE), -1) << describeCase(c);
    }
}

TEST(FastPaths, silentGeneratorIsRenderedWhateverItHeldBefore)
{
    const Buffer zeros(SAMPLE_RATE, 0.0f);
    dsl::CSampleGenerator generator;
    const GeneratorCase loud{0, 255.0f, 441, nullptr, nullptr};
    // Fresh, after a loud render, after a refused waveform, twice in a row, after silence().
    ASSERT_EQ(generator.generate(nullptr, nullptr), 1);
    EXPECT_EQ(firstDifference(zeros.data(), generator.getBuffer(), SAMPLE_RATE), -1);
    generator.amplitude = loud.amplitude;
    generator.frequency = loud.frequency;
    ASSERT_EQ(generator.generate(nullptr, nullptr), 1);
    EXPECT_EQ(firstDifference(plainGenerator(loud).data(), generator.getBuffer(), SAMPLE_RATE), -1);
    generator.reset();
    ASSERT_EQ(generator.generate(nullptr, nullptr), 1);
    EXPECT_EQ(firstDifference(zeros.data(), generator.getBuffer(), SAMPLE_RATE), -1);
    generator.amplitude = loud.amplitude;
    generator.frequency = loud.frequency;
    ASSERT_EQ(generator.generate(nullptr, nullptr), 1);
    dsltest::CapturedErrors errors;
    generator.waveform = 9;
    EXPECT_EQ(generator.generate(nullptr, nullptr), -1);
    EXPECT_EQ(firstDifference(plainGenerator(loud).data(), generator.getBuffer(), SAMPLE_RATE), -1);
    generator.silence();
    EXPECT_EQ(firstDifference(zeros.data(), generator.getBuffer(), SAMPLE_RATE), -1);
    generator.reset();
    ASSERT_EQ(generator.generate(nullptr, nullptr), 1);
    ASSERT_EQ(generator.generate(nullptr, nullptr), 1);
    EXPECT_EQ(firstDifference(zeros.data(), generator.getBuffer(), SAMPLE_RATE), -1);
}

struct MixerCase {
    std::uint8_t echoOn, echoGain, echoDelay, shaperOn, shaperThreshold, shaperLevel, filterOn;
    std::uint16_t filterFrequency;
    std::uint8_t filterResonance;
};

// Summing, the effects and the conversion, one sample after another with branches.
void plainMix(const std::vector<Buffer>& inputs, const MixerCase& m, Buffer& sum, std::vector<std::int16_t>& output)
{
    const int n = SAMPLE_RATE;
    sum.assign(SAMPLE_RATE, 0.0f);
    for (int i = 0; i < n; ++i) {
        float value = 0.0f;
        for (const Buffer& input : inputs) {
            value = static_cast<float>(static_cast<double>(value) + static_cast<double>(input[static_cast<std::size_t>(i)]));
        }
        sum[static_cast<std::size_t>(i)] = value;
    }
    float* b = sum.data();
    if (m.echoOn != 0) {
        const int d = m.echoDelay * n / 255;
        const float g = static_cast<float>(m.echoGain / 255.0);
        for (int i = d; i < n; ++i) {
            const double x = static_cast<double>(g) * static_cast<double>(b[i - d]) + static_cast<double>(b[i]);
            b[i] = std::fabs(x) > 1.0 ? (x > 0.0 ? 1.0f : -1.0f) : static_cast<float>(x);
        }
    }
    if (m.filterOn != 0) {
        const float r = static_cast<float>(m.filterResonance / 256.0);
        const double rd = static_cast<double>(r);
        const float w = static_cast<float>(
            static_cast<double>(m.filterFrequency) * static_cast<double>(dsl::TWO_PI_APPROX) / static_cast<double>(n));
        const double c = static_cast<double>(static_cast<float>(dsl::floatCos(w)));
        const float l = static_cast<float>(((rd - 4.0 * c) + 2.0) * rd + 1.0);
        const double a0 = static_cast<double>(
            static_cast<float>(dsl::floatSqrt(l) * static_cast<double>(static_cast<float>(1.0 - rd))));
        const double a1 = static_cast<double>(static_cast<float>(2.0 * rd * c));
        const double a2 = static_cast<double>(static_cast<float>(-rd * rd));
        b[0] = 0.0f;
        b[1] = 0.0f;
        for (int i = 2; i < n; ++i) {
            b[i] = static_cast<float>(a0 * static_cast<double>(b[i]) + a1 * static_cast<double>(b[i - 1])
                + a2 * static_cast<double>(b[i - 2]));
        }
    }
    if (m.shaperOn != 0) {
        const double t = static_cast<double>(static_cast<float>(m.shaperThreshold * 1.0 / 255.0));
        const double k = static_cast<double>(static_cast<float>(m.shaperLevel * 1.0 / 255.0));
        const double s = static_cast<double>(static_cast<float>(t - k));
        for (int i = 0; i < n; ++i) {
            const double magnitude = std::fabs(static_cast<double>(b[i]));
            if (t < magnitude) {
                const float q = static_cast<float>((magnitude - t) / (1.0 - t));
                b[i] = static_cast<float>(static_cast<double>(dsl::sign(b[i])) * (t - s * static_cast<double>(q)));
            }
        }
    }
    output.assign(SAMPLE_RATE, 0);
    for (int i = 0; i < n; ++i) {
        const float x = b[i];
        float y = 0.0f;
        if (std::isfinite(x)) {
            y = std::fabs(x) < 1.0f ? static_cast<float>(static_cast<double>(x) * 32767.0)
                                    : static_cast<float>(static_cast<double>(dsl::sign(x)) * 32767.0);
        }
        output[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(y);
    }
}

// Every value a sum can hold: ordinary, both zeros, both sides of +-1 and of the
// threshold, beyond 1, tiny, huge, infinite, NaN.
std::vector<Buffer> oddInputs()
{
    const std::vector<float> specials = {0.0f, -0.0f, 1.0f, -1.0f, std::nextafter(1.0f, 2.0f),
        std::nextafter(1.0f, 0.0f), -std::nextafter(1.0f, 0.0f), 0.5081637f, 0.99999f, -0.5f, 0.6f, 1.2f, -1.2f,
        1.0e-40f, 3.0e38f, -3.0e38f, INFINITE, -INFINITE, NOT_A_NUMBER, 90.0f / 255.0f,
        std::nextafter(90.0f / 255.0f, 1.0f), 7.5f};
    std::vector<Buffer> inputs(3, Buffer(SAMPLE_RATE));
    dsl::CRandom random(5);
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        inputs[0][at] = i % 3 == 0 ? specials[at % specials.size()] : static_cast<float>(std::sin(i * 0.01) * 0.9);
        inputs[1][at] = static_cast<float>(random.next() - 16384) / 16384.0f;
        inputs[2][at] = i % 5 == 0 ? specials[(at / 5) % specials.size()] : -0.0f;
    }
    return inputs;
}

TEST(FastPaths, mixerSumsEffectsAndConvertsAsSampleBySample)
{
    const std::vector<Buffer> all = oddInputs();
    const std::vector<MixerCase> table = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 255, 0, 0, 0, 0, 0, 0, 0},   // every sample doubled and clipped
        {1, 128, 1, 0, 0, 0, 0, 0, 0},
        {1, 200, 2, 0, 0, 0, 0, 0, 0},
        {1, 100, 30, 0, 0, 0, 0, 0, 0},
        {1, 255, 255, 0, 0, 0, 0, 0, 0}, // the loop starts at the end
        {0, 0, 0, 0, 0, 0, 1, 3000, 200},
        {0, 0, 0, 0, 0, 0, 1, 440, 0},
        {0, 0, 0, 1, 0, 0, 0, 0, 0},
        {0, 0, 0, 1, 0, 255, 0, 0, 0},
        {0, 0, 0, 1, 128, 0, 0, 0, 0},
        {0, 0, 0, 1, 90, 160, 0, 0, 0},
        {0, 0, 0, 1, 255, 0, 0, 0, 0},   // (1 - T) = 0 above 1
        {0, 0, 0, 1, 255, 255, 0, 0, 0},
        {1, 120, 30, 1, 90, 160, 1, 3000, 200},
        // Filter and waveshaper together run in one pass: the filter must go on from its
        // own outputs, not from the shaped ones.
        {0, 0, 0, 1, 90, 160, 1, 3000, 200},
        {0, 0, 0, 1, 0, 255, 1, 440, 0},
        {0, 0, 0, 1, 128, 0, 1, 100, 255},
        {0, 0, 0, 1, 255, 0, 1, 5000, 180}, // (1 - T) = 0 above 1
        {1, 255, 0, 1, 20, 240, 1, 20000, 250},
    };
    for (std::size_t inputCount = 0; inputCount <= all.size(); ++inputCount) {
        const std::vector<Buffer> inputs(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(inputCount));
        for (const MixerCase& m : table) {
            auto mixer = std::make_unique<dsl::CBufferMixer>();
            for (const Buffer& input : inputs) {
                ASSERT_EQ(mixer->addBuffer(input.data()), 1);
            }
            mixer->echoOn = m.echoOn;
            mixer->echoGain = m.echoGain;
            mixer->echoDelay = m.echoDelay;
            mixer->shaperOn = m.shaperOn;
            mixer->shaperThreshold = m.shaperThreshold;
            mixer->shaperLevel = m.shaperLevel;
            mixer->filterOn = m.filterOn;
            mixer->filterFrequency = m.filterFrequency;
            mixer->filterResonance = m.filterResonance;
            mixer->mix();
            mixer->convertTo16Bit();

            Buffer sum;
            std::vector<std::int16_t> output;
            plainMix(inputs, m, sum, output);
            const std::string where = std::to_string(inputCount) + " inputs, echo " + std::to_string(m.echoOn) + "/"
                + std::to_string(m.echoGain) + "/" + std::to_string(m.echoDelay) + ", shaper "
                + std::to_string(m.shaperOn) + "/" + std::to_string(m.shaperThreshold) + "/"
                + std::to_string(m.shaperLevel) + ", filter " + std::to_string(m.filterOn);
            EXPECT_EQ(firstDifference(sum.data(), mixer->getMixBuffer(), SAMPLE_RATE), -1) << where;
            EXPECT_EQ(std::memcmp(output.data(), mixer->getOutput(), output.size() * sizeof(std::int16_t)), 0) << where;
        }
    }
}

TEST(FastPaths, conversionTakesTheProductAsTheDoubleRoundedToAFloat)
{
    // Every float from 2^-3 to 2^2 with each sign (where the product's rounding decides
    // the truncated sample, and where clipping starts), then random bit patterns of every
    // exponent, a second's worth at a time.
    std::vector<float> values;
    for (std::uint32_t bits = dsl::bitsOf(0.125f); bits <= dsl::bitsOf(4.0f); bits += 7) {
        values.push_back(dsl::floatOf(bits));
        values.push_back(-dsl::floatOf(bits));
    }
    dsl::CRandom random(11);
    for (int i = 0; i < 4 * SAMPLE_RATE; ++i) {
        const auto high = static_cast<std::uint32_t>(random.next());
        const auto low = static_cast<std::uint32_t>(random.next());
        values.push_back(dsl::floatOf((high << 17) ^ (low << 2) ^ static_cast<std::uint32_t>(i)));
    }
    auto mixer = std::make_unique<dsl::CBufferMixer>();
    Buffer second(SAMPLE_RATE);
    ASSERT_EQ(mixer->addBuffer(second.data()), 1);
    for (std::size_t start = 0; start < values.size(); start += SAMPLE_RATE) {
        for (std::size_t i = 0; i < second.size(); ++i) {
            second[i] = start + i < values.size() ? values[start + i] : 0.0f;
        }
        mixer->mix();
        mixer->convertTo16Bit();
        for (int i = 0; i < SAMPLE_RATE; ++i) {
            const float x = mixer->getMixBuffer()[i];
            const float product = static_cast<float>(static_cast<double>(x) * 32767.0);
            const float clamped = std::min(std::max(product, -32767.0f), 32767.0f);
            const std::int16_t expected = std::isfinite(x) ? static_cast<std::int16_t>(clamped) : 0;
            ASSERT_EQ(mixer->getOutput()[i], expected) << x;
        }
    }
}

// Descriptions that use the sample differently: every slot, few slots, an invalid
// waveform where a loud generator was, more records than slots, version 1, nothing.
std::vector<dsltest::Bytes> descriptions()
{
    using dsltest::bytesOf;
    using dsltest::generator;
    using dsltest::NO_ENVELOPE;
    using dsltest::sound;
    const dsl::EffectsDescription everyEffect = dsltest::everyEffect();
    const dsl::EnvelopeDescription zeros{};
    return {
        dsltest::fullDescription(),
        bytesOf(sound({zeros}, {generator(0, 255, 440)})),
        bytesOf(sound({{{0, 1, 4, 60, 0, 0, 0, 255, 0}}, {{0, 0, 0, 0, 30, 0, 0, 40, 255}}},
            {generator(0, 255, 180, 0, 1)})),
        bytesOf(sound({zeros, zeros, zeros}, {generator(7, 255, 440), generator(3, 128, 0)})),
        bytesOf(sound({{{0, 10, 5, 20, 30, 40, 0, 255, 100}}},
            {generator(2, 255, 100, 7, NO_ENVELOPE), generator(1, 128, 256, 0, 15), generator(3, 64, 0, 1, NO_ENVELOPE)},
            everyEffect)),
        {0x02, 0xFF}, // sixteen of each declared, all zero: more than the codec writes
        {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x01, 0xB8, 0x00}, // version 1: the codec writes 2
        {},
    };
}

TEST(FastPaths, reloadedSampleMatchesAFreshOne)
{
    dsltest::CapturedErrors errors;
    const std::vector<dsltest::Bytes> table = descriptions();
    auto reused = std::make_unique<dsl::CSample>();
    for (std::size_t before = 0; before < table.size(); ++before) {
        for (std::size_t after = 0; after < table.size(); ++after) {
            reused->load(table[before].data(), table[before].size());
            reused->render();
            reused->load(table[after].data(), table[after].size());
            reused->render();
            auto fresh = std::make_unique<dsl::CSample>();
            fresh->load(table[after].data(), table[after].size());
            fresh->render();

            const std::string where = "description " + std::to_string(after) + " after " + std::to_string(before);
            for (int i = 0; i < dsl::MAX_ENVELOPES; ++i) {
                EXPECT_EQ(firstDifference(fresh->envelope(i).getBuffer(), reused->envelope(i).getBuffer(), SAMPLE_RATE), -1)
                    << where << ", envelope " << i;
            }
            for (int i = 0; i < dsl::MAX_GENERATORS; ++i) {
                EXPECT_EQ(
                    firstDifference(fresh->generator(i).getBuffer(), reused->generator(i).getBuffer(), SAMPLE_RATE), -1)
                    << where << ", generator " << i;
            }
            EXPECT_EQ(std::memcmp(fresh->getOutput(), reused->getOutput(), static_cast<std::size_t>(fresh->getOutputSize())),
                0)
                << where;
        }
    }
}

} // namespace
