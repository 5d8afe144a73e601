// Checks, for every float phase from 0 to 2^19, the bound on which the sine generator's
// use of the vector sine rests (dsp/vector_sine.cpp): |v - s| <= |v| * 2^-48, where v is
// the vector sine and s is std::sin of the phase. Phases with |v| below the smallest the
// generator takes (only +0) are counted apart. Prints how far apart v and s ever were,
// how often they differed, how often the generator would take the scalar sine, and the
// time it took; exits 1 when the bound fails anywhere (or there is no vector sine).
//
// Usage: check_vector_sine [THREADS]   (default: one per processor)

#include "dsp/float_bits.h"
#include "dsp/vector_sine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr double MARGIN = 0x1p-48;
constexpr double SMALLEST_VECTOR_SINE = 0x1p-969;
constexpr std::uint32_t CHUNK = 1u << 16;
constexpr float SMALLEST_USUAL_PHASE = 0x1p-21f;

struct Tally {
    std::uint64_t phases = 0;
    std::uint64_t excluded = 0;     // |v| below SMALLEST_VECTOR_SINE
    std::uint64_t differing = 0;    // v and s differ
    std::uint64_t beyondBound = 0;  // |v - s| > |v| * 2^-48: must stay 0
    std::uint64_t largestSteps = 0; // the most doubles between v and s
    float largestStepsAt = 0.0f;
    std::uint64_t scalarAt255 = 0;  // phases the generator would take the scalar sine for, amplitude 255
    std::uint64_t scalarAt1 = 0;    // the same, amplitude 1
    // Phases a description can give are at least 2pi / 255 / 44100 (above 2^-21) or 0; far
    // below, sin(x) is x itself and products with a whole amplitude often fall right on
    // the middle between two floats, so the rate above is counted for these apart.
    std::uint64_t usual = 0;
    std::uint64_t usualScalarAt255 = 0;

    void add(const Tally& other)
    {
        phases += other.phases;
        excluded += other.excluded;
        differing += other.differing;
        beyondBound += other.beyondBound;
        if (other.largestSteps > largestSteps || (other.largestSteps == largestSteps && other.largestStepsAt < largestStepsAt)) {
            largestSteps = other.largestSteps;
            largestStepsAt = other.largestStepsAt;
        }
        scalarAt255 += other.scalarAt255;
        scalarAt1 += other.scalarAt1;
        usual += other.usual;
        usualScalarAt255 += other.usualScalarAt255;
    }
};

// Whether the generator's check would leave the vector sine v for the scalar one.
bool takesScalar(double v, double amplitude)
{
    const double margin = std::fabs(v) * MARGIN;
    const float low = static_cast<float>((v - margin) * amplitude);
    const float high = static_cast<float>((v + margin) * amplitude);
    return dsl::bitsOf(low) != dsl::bitsOf(high);
}

void checkRange(std::uint32_t first, std::uint32_t end, dsl::VectorSines vectorSines, Tally& tally)
{
    std::vector<float> phases(CHUNK);
    std::vector<double> sines(CHUNK);
    for (std::uint32_t start = first; start < end; start += CHUNK) {
        const int count = static_cast<int>(std::min(CHUNK, end - start));
        for (int i = 0; i < count; ++i) {
            phases[static_cast<std::size_t>(i)] = dsl::floatOf(start + static_cast<std::uint32_t>(i));
        }
        vectorSines(phases.data(), sines.data(), count);
        for (int i = 0; i < count; ++i) {
            const float phase = phases[static_cast<std::size_t>(i)];
            const double v = sines[static_cast<std::size_t>(i)];
            const double s = std::sin(static_cast<double>(phase));
            ++tally.phases;
            if (!(std::fabs(v) >= SMALLEST_VECTOR_SINE)) {
                ++tally.excluded;
                continue;
            }
            if (dsl::bitsOf(v) != dsl::bitsOf(s)) {
                ++tally.differing;
                // Both have the sign of v here (else the bound fails below), so the
                // distance of their bits counts the doubles between them.
                const std::uint64_t a = dsl::bitsOf(std::fabs(v));
                const std::uint64_t b = dsl::bitsOf(std::fabs(s));
                const std::uint64_t steps = a > b ? a - b : b - a;
                // The first phase, of those furthest apart, is the one shown.
                if (steps > tally.largestSteps || (steps == tally.largestSteps && phase < tally.largestStepsAt)) {
                    tally.largestSteps = steps;
                    tally.largestStepsAt = phase;
                }
            }
            // v and s are within a factor of 2 of each other wherever the bound can hold,
            // so v - s is exact there; elsewhere the comparison fails whatever the rounding.
            if (!(std::fabs(v - s) <= std::fabs(v) * MARGIN) || std::signbit(v) != std::signbit(s)) {
                ++tally.beyondBound;
            }
            tally.scalarAt255 += takesScalar(v, 255.0) ? 1 : 0;
            tally.scalarAt1 += takesScalar(v, 1.0) ? 1 : 0;
            if (phase >= SMALLEST_USUAL_PHASE) {
                ++tally.usual;
                tally.usualScalarAt255 += takesScalar(v, 255.0) ? 1 : 0;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const dsl::VectorSines vectorSines = dsl::platformVectorSines();
    if (vectorSines == nullptr) {
        std::puts("check_vector_sine: this build or processor has no vector sine; the renderer takes std::sin alone");
        return 1;
    }
    unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
    threads = std::max(threads, 1u);

    const std::uint32_t end = dsl::bitsOf(static_cast<float>(dsl::LARGEST_VECTOR_PHASE)) + 1; // 2^19 included
    constexpr std::uint32_t SLICE = CHUNK * 64;
    std::atomic<std::uint32_t> next{0};
    std::vector<Tally> tallies(threads);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (;;) {
                const std::uint32_t first = next.fetch_add(SLICE);
                if (first >= end) {
                    return;
                }
                checkRange(first, std::min(end - first, SLICE) + first, vectorSines, tallies[t]);
            }
        });
    }
    for (std::thread& each : workers) {
        each.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Tally total;
    for (const Tally& each : tallies) {
        total.add(each);
    }

    std::printf("float phases 0 to 2^19:          %llu\n", static_cast<unsigned long long>(total.phases));
    std::printf("  sine below 2^-969 (not taken):  %llu\n", static_cast<unsigned long long>(total.excluded));
    std::printf("  vector sine differs from sin:   %llu\n", static_cast<unsigned long long>(total.differing));
    std::printf("  most doubles between them:      %llu (at phase %.9g)\n",
        static_cast<unsigned long long>(total.largestSteps), static_cast<double>(total.largestStepsAt));
    std::printf("  beyond |v| * 2^-48:             %llu\n", static_cast<unsigned long long>(total.beyondBound));
    std::printf("  scalar sine taken, amplitude 255: %llu (%.2e of the phases)\n",
        static_cast<unsigned long long>(total.scalarAt255),
        static_cast<double>(total.scalarAt255) / static_cast<double>(total.phases));
    std::printf("  scalar sine taken, amplitude 1:   %llu (%.2e of the phases)\n",
        static_cast<unsigned long long>(total.scalarAt1),
        static_cast<double>(total.scalarAt1) / static_cast<double>(total.phases));
    std::printf("  of the %llu phases from 2^-21:  %llu (%.2e)\n", static_cast<unsigned long long>(total.usual),
        static_cast<unsigned long long>(total.usualScalarAt255),
        static_cast<double>(total.usualScalarAt255) / static_cast<double>(total.usual));
    std::printf("%s in %.1f s on %u threads\n", total.beyondBound == 0 ? "bound holds" : "BOUND FAILS", seconds, threads);
    return total.beyondBound == 0 ? 0 : 1;
}
