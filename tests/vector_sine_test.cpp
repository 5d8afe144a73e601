// The vector sine against std::sin: the sines the generator keeps must have the very bits
// the scalar sine gives once rounded, on the platform's vector sine, on a vector sine
// that is off by a few units in the last place (which forces the scalar one wherever a
// rounding could differ), and with the vector sine switched off.

#include "dsp/float_bits.h"
#include "dsp/vector_sine.h"
#include "sample/sample.h"
#include "full_description.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Floats = std::vector<float>;

// The generator's phases for frequency f, and some the generator never gives.
Floats phasesAt(double f)
{
    Floats phases;
    for (int i = 0; i < dsl::SAMPLE_RATE; ++i) {
        phases.push_back(static_cast<float>(static_cast<double>(dsl::TWO_PI_APPROX) * f * i / dsl::SAMPLE_RATE));
    }
    return phases;
}

Floats scalarSines(const Floats& phases, double amplitude)
{
    Floats sines;
    for (const float phase : phases) {
        sines.push_back(static_cast<float>(std::sin(static_cast<double>(phase)) * amplitude));
    }
    return sines;
}

Floats replacedBySines(Floats values, double amplitude)
{
    dsl::replaceBySines(values.data(), static_cast<int>(values.size()), amplitude);
    return values;
}

// The index of the first value whose bits differ, or -1.
long firstDifference(const Floats& a, const Floats& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (dsl::bitsOf(a[i]) != dsl::bitsOf(b[i])) {
            return static_cast<long>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// Puts a vector sine in place for as long as it lives, and the one before back after.
class VectorSinesInUse {
public:
    explicit VectorSinesInUse(dsl::VectorSines sines) : previous(dsl::useVectorSines(sines)) {}
    ~VectorSinesInUse() { dsl::useVectorSines(previous); }
    VectorSinesInUse(const VectorSinesInUse&) = delete;
    VectorSinesInUse& operator=(const VectorSinesInUse&) = delete;

private:
    dsl::VectorSines previous;
};

const double amplitudes[] = {255.0, 1.0, 128.0, 17.0, 0.0, -0.0, 0.3, -7.5, 1e30, -255.0};

Floats unusualPhases()
{
    Floats phases = {0.0f, -0.0f, 1e-30f, -1.5f, 524288.0f, 524288.0625f, 1e7f, INFINITY, -INFINITY, NAN, 3.14159274f};
    for (std::uint32_t bits = 0x3F000000u; bits < 0x3F000000u + 2000u; ++bits) {
        phases.push_back(dsl::floatOf(bits)); // every float from 0.5 up, one after the other
    }
    return phases;
}

TEST(VectorSine, GivesTheScalarSinesBitsAfterRounding)
{
    if (dsl::platformVectorSines() == nullptr) {
        GTEST_SKIP() << "no vector sine on this build or processor";
    }
    const VectorSinesInUse platform(dsl::platformVectorSines());
    std::vector<Floats> cases = {unusualPhases()};
    for (const double f : {1.0, 440.0, 441.0, 12345.0, 65535.0}) {
        cases.push_back(phasesAt(f));
    }
    for (const Floats& phases : cases) {
        for (const double amplitude : amplitudes) {
            EXPECT_EQ(firstDifference(replacedBySines(phases, amplitude), scalarSines(phases, amplitude)), -1)
                << "amplitude " << amplitude << ", first phase " << phases[1];
        }
    }
}

// std::sin moved by SHIFT doubles, up or down with a bit of the phase: within the bound the
// generator allows for the vector sine, but often on the wrong side of a rounding.
constexpr int SHIFT = 6;

double shifted(double sine, float phase)
{
    const bool up = (dsl::bitsOf(phase) & 4u) != 0;
    for (int step = 0; step < SHIFT; ++step) {
        sine = std::nextafter(sine, up ? 2.0 : -2.0);
    }
    return sine;
}

void shiftedSines(const float* phases, double* sines, int count)
{
    for (int i = 0; i < count; ++i) {
        sines[i] = shifted(std::sin(static_cast<double>(phases[i])), phases[i]);
    }
}

// How many of the phases the shifted sine, taken as it is, would round to another float
// than the true one: only the scalar sine keeps these right.
int wrongIfTaken(const Floats& phases, double amplitude)
{
    int wrong = 0;
    for (const float phase : phases) {
        const double sine = std::sin(static_cast<double>(phase));
        wrong += static_cast<float>(shifted(sine, phase) * amplitude) != static_cast<float>(sine * amplitude) ? 1 : 0;
    }
    return wrong;
}

TEST(VectorSine, TakesTheScalarSineWhereARoundingCouldDiffer)
{
    const VectorSinesInUse inexact(shiftedSines);
    // Far below any phase of a description the sine of x is x, and x times a whole
    // amplitude often lies exactly between two floats: there a shift of a few doubles
    // decides the rounding. The generator's own phases seldom come that close.
    Floats tiny;
    for (std::uint32_t bits = dsl::bitsOf(0x1p-30f); tiny.size() < 20000; ++bits) {
        tiny.push_back(dsl::floatOf(bits));
    }
    for (const double amplitude : {255.0, 200.0, 17.0, 3.0}) {
        EXPECT_GT(wrongIfTaken(tiny, amplitude), 10) << "amplitude " << amplitude;
        EXPECT_EQ(firstDifference(replacedBySines(tiny, amplitude), scalarSines(tiny, amplitude)), -1)
            << "amplitude " << amplitude;
    }
    for (const double f : {440.0, 65535.0}) {
        const Floats phases = phasesAt(f);
        EXPECT_EQ(firstDifference(replacedBySines(phases, 255.0), scalarSines(phases, 255.0)), -1) << f << " Hz";
    }
}

TEST(VectorSine, SwitchedOffTheSamplesAreTheSame)
{
    const Floats phases = unusualPhases();
    const Floats withPlatform = replacedBySines(phases, 255.0);
    const VectorSinesInUse off(nullptr);
    EXPECT_EQ(firstDifference(replacedBySines(phases, 255.0), scalarSines(phases, 255.0)), -1);
    EXPECT_EQ(firstDifference(withPlatform, scalarSines(phases, 255.0)), -1);

    // A whole render, every feature on, through the sample.
    const dsltest::Bytes description = dsltest::fullDescription();
    const auto render = [&] {
        auto sample = std::make_unique<dsl::CSample>();
        sample->load(description.data(), description.size());
        sample->render();
        return std::vector<std::int16_t>(sample->getOutput(), sample->getOutput() + sample->getOutputLength());
    };
    const std::vector<std::int16_t> scalar = render();
    const VectorSinesInUse platform(dsl::platformVectorSines());
    EXPECT_EQ(render(), scalar);
}

} // namespace
