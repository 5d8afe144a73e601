#include "dsp/vector_sine.h"

#include "dsp/float_bits.h"
#include "dsp/vector_loops.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(DSL_HAVE_VECTOR_SINE)
#include <immintrin.h>

// glibc's libmvec: four double sines at once, for processors with AVX2 (and FMA, which it
// uses inside and this program's code never does).
extern "C" __m256d _ZGVdN4v_sin(__m256d x);
#endif

namespace dsl {

namespace {

#if defined(DSL_HAVE_VECTOR_SINE)
// Only called where the processor has AVX2. Widening a float to a double is exact.
__attribute__((target("avx2"))) void libmvecSines(const float* phases, double* sines, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm256_storeu_pd(sines + i, _ZGVdN4v_sin(_mm256_cvtps_pd(_mm_loadu_ps(phases + i))));
    }
    if (i < count) {
        alignas(32) float lastPhases[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        alignas(32) double lastSines[4];
        std::copy(phases + i, phases + count, lastPhases);
        _mm256_store_pd(lastSines, _ZGVdN4v_sin(_mm256_cvtps_pd(_mm_load_ps(lastPhases))));
        std::copy(lastSines, lastSines + (count - i), sines + i);
    }
}
#endif

VectorSines detectVectorSines()
{
#if defined(DSL_HAVE_VECTOR_SINE)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return libmvecSines;
    }
#endif
    return nullptr;
}

std::atomic<VectorSines>& currentSines()
{
    static std::atomic<VectorSines> sines{platformVectorSines()};
    return sines;
}

// The vector sine's result for a phase, once it is rounded, when that is provably the
// scalar sine's.
constexpr double SMALLEST_VECTOR_SINE = 0x1p-969; // the margin below stays a normal double
constexpr double MARGIN = 0x1p-48;                // of the vector sine's magnitude

// Phases per call of the vector sine: their sines stay in the nearest cache.
constexpr int BLOCK = 256;

void replaceByScalarSines(float* samples, int length, double amplitude)
{
    for (int i = 0; i < length; ++i) {
        samples[i] = static_cast<float>(std::sin(static_cast<double>(samples[i])) * amplitude);
    }
}

} // namespace

VectorSines platformVectorSines()
{
    static const VectorSines platform = detectVectorSines();
    return platform;
}

VectorSines useVectorSines(VectorSines sines)
{
    return currentSines().exchange(sines);
}

// Why the result is the scalar one. Let s be std::sin(x) and v the vector sine of the same
// phase x. Both libraries document errors of a few units in the last place (ulp) of the
// true sine; the argument needs only |v - s| <= |v| * 2^-48, which allows 16 ulp of v,
// and bench/check_vector_sine confirms it for every float phase from 0 to 2^19 (the
// result is in docs/speed.md). The rounded sample is g(s), where g(y) =
// float(double(y * amplitude)): two roundings to nearest after a product with a fixed
// factor, so g never decreases (or never increases, for a negative amplitude) as y grows.
// low = double(v - margin) and high = double(v + margin), margin = |v| * 2^-48 (exact, a
// power of two times v): a rounding of v - margin either stays at or below it, or goes
// to the smallest double above it, which s, a double at or above v - margin, cannot lie
// below; likewise for high. So s lies between low and high, and when g(low) and g(high)
// have the same bits, g(s) has them too. Signed zeros cannot differ: with |v| at least
// SMALLEST_VECTOR_SINE, low, s and high are all nonzero with the sign of v, so their
// products have one sign. Everywhere else (g(low) and g(high) differ, as they do for a
// product right next to the middle between two floats; a phase outside 0..2^19 or not
// finite; a sine near 0; an amplitude that is not finite) the scalar sine is taken.
DSL_VECTOR_LOOPS void replaceBySines(float* samples, int length, double amplitude)
{
    const VectorSines vectorSines = currentSines().load(std::memory_order_relaxed);
    if (vectorSines == nullptr || !std::isfinite(amplitude)) {
        replaceByScalarSines(samples, length, amplitude);
        return;
    }
    double sines[BLOCK];
    float values[BLOCK];
    std::uint32_t unproven[BLOCK]; // as wide as a float, so that the loop takes no more at a time than its doubles allow
    for (int start = 0; start < length; start += BLOCK) {
        const int count = std::min(BLOCK, length - start);
        float* block = samples + start;
        vectorSines(block, sines, count);
        for (int i = 0; i < count; ++i) {
            const double x = static_cast<double>(block[i]);
            const double v = sines[i];
            const double margin = std::fabs(v) * MARGIN;
            const float low = static_cast<float>((v - margin) * amplitude);
            const float high = static_cast<float>((v + margin) * amplitude);
            // Each condition taken on its own (no early way out), so that the loop has no branch.
            const bool provable = (x >= 0.0) & (x <= LARGEST_VECTOR_PHASE) & (std::fabs(v) >= SMALLEST_VECTOR_SINE)
                & (bitsOf(low) == bitsOf(high));
            values[i] = low;
            unproven[i] = provable ? 0 : 1;
        }
        unsigned anyUnproven = 0;
        for (int i = 0; i < count; ++i) {
            anyUnproven |= unproven[i];
        }
        if (anyUnproven != 0) {
            for (int i = 0; i < count; ++i) {
                if (unproven[i] != 0) {
                    values[i] = static_cast<float>(std::sin(static_cast<double>(block[i])) * amplitude);
                }
            }
        }
        std::copy(values, values + count, block);
    }
}

} // namespace dsl
