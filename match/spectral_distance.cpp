#include "match/spectral_distance.h"

#include "match/target_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dslmatch {

namespace {

constexpr double FLOOR_DB = -80.0;
// Quarter-octave bands from the lowest edge up to the top of the spectrum; everything
// below the lowest edge is the first band.
constexpr double LOWEST_EDGE_HZ = 40.0;
constexpr double BANDS_PER_OCTAVE = 4.0;
constexpr int WINDOW_SIZES[SoundProfile::RESOLUTIONS] = {2048, 512, 128};

// The fields of an IEEE double.
constexpr int MANTISSA_BITS = 52;
constexpr std::uint64_t MANTISSA_MASK = (std::uint64_t{1} << MANTISSA_BITS) - 1;
constexpr std::uint64_t EXPONENT_MASK = 0x7FF;
constexpr int EXPONENT_BIAS = 1023;
constexpr double TWO_TO_52 = 4503599627370496.0;
constexpr std::uint64_t TWO_TO_52_BITS = static_cast<std::uint64_t>(EXPONENT_BIAS + MANTISSA_BITS) << MANTISSA_BITS;
constexpr double LN2 = 0.693147180559945309417232121458;
constexpr double DB_PER_NEPER = 4.34294481903251827651128918917; // 10 / ln 10
constexpr double SQRT_TWO = 1.41421356237309504880168872421;
// 1 / (2k + 1), k = 0..10: ln m = 2 s sum_k s^2k / (2k + 1) with s = (m - 1) / (m + 1); for
// m in [sqrt 1/2, sqrt 2], |s| <= 0.1716 and the 11th term is below 2^-55 of the first.
// Folded by the compiler, correctly rounded in every build.
constexpr double LOG_SERIES[] = {1.0 / 1, 1.0 / 3, 1.0 / 5, 1.0 / 7, 1.0 / 9, 1.0 / 11, 1.0 / 13, 1.0 / 15,
    1.0 / 17, 1.0 / 19, 1.0 / 21};

// 10 log10(power), free of branches and integer-to-double conversions. power = mantissa
// 2^exponent, mantissa in [1/2, 1), read from the bits: a normal positive double is
// 2^(e - BIAS) x 1.f; e becomes a double exactly as the low bits of 2^52 + e. ln power =
// (exponent - 1/2) ln 2 + ln(mantissa sqrt 2), the last's argument in [sqrt 1/2, sqrt 2)
// with no choice to make.
inline double decibels(double power)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &power, sizeof bits);
    const std::uint64_t exponentBits = ((bits >> MANTISSA_BITS) & EXPONENT_MASK) | TWO_TO_52_BITS;
    double exponent = 0.0;
    std::memcpy(&exponent, &exponentBits, sizeof exponent);
    exponent -= TWO_TO_52 + static_cast<double>(EXPONENT_BIAS - 1);
    const std::uint64_t mantissaBits = (bits & MANTISSA_MASK) | (static_cast<std::uint64_t>(EXPONENT_BIAS - 1) << MANTISSA_BITS);
    double mantissa = 0.0;
    std::memcpy(&mantissa, &mantissaBits, sizeof mantissa);
    mantissa *= SQRT_TWO;
    const double s = (mantissa - 1.0) / (mantissa + 1.0);
    const double square = s * s;
    // Horner's rule, written out: a loop here would keep the bands' loop from vectorizing.
    double sum = LOG_SERIES[10];
    sum = sum * square + LOG_SERIES[9];
    sum = sum * square + LOG_SERIES[8];
    sum = sum * square + LOG_SERIES[7];
    sum = sum * square + LOG_SERIES[6];
    sum = sum * square + LOG_SERIES[5];
    sum = sum * square + LOG_SERIES[4];
    sum = sum * square + LOG_SERIES[3];
    sum = sum * square + LOG_SERIES[2];
    sum = sum * square + LOG_SERIES[1];
    sum = sum * square + LOG_SERIES[0];
    const double naturalLog = (exponent - 0.5) * LN2 + 2.0 * s * sum;
    return DB_PER_NEPER * naturalLog;
}

// The fields of an IEEE float, for the band levels' logarithm.
constexpr int FLOAT_MANTISSA_BITS = 23;
constexpr std::uint32_t FLOAT_MANTISSA_MASK = (std::uint32_t{1} << FLOAT_MANTISSA_BITS) - 1;
constexpr std::uint32_t FLOAT_EXPONENT_MASK = 0xFF;
constexpr int FLOAT_EXPONENT_BIAS = 127;
constexpr float TWO_TO_23 = 8388608.0f;
constexpr std::uint32_t TWO_TO_23_BITS = static_cast<std::uint32_t>(FLOAT_EXPONENT_BIAS + FLOAT_MANTISSA_BITS)
    << FLOAT_MANTISSA_BITS;
constexpr std::uint32_t HALF_EXPONENT_BITS = static_cast<std::uint32_t>(FLOAT_EXPONENT_BIAS - 1) << FLOAT_MANTISSA_BITS;

using Lanes = CRealFft::Lanes;
using LaneBits = std::uint32_t __attribute__((vector_size(sizeof(Lanes))));

template <typename To, typename From> To bitCast(const From& from)
{
    static_assert(sizeof(To) == sizeof(From), "the same size");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

// decibels() in single precision, for a float (Bits std::uint32_t) or the lanes (Bits
// LaneBits), the same operations in each lane. The series stops at s^8 / 9: the next term is
// below 2^-28 of the first, under a float's rounding.
template <typename Value, typename Bits> Value singleDecibels(const Value& power)
{
    const Bits bits = bitCast<Bits>(power);
    const Bits exponentBits = ((bits >> FLOAT_MANTISSA_BITS) & FLOAT_EXPONENT_MASK) | TWO_TO_23_BITS;
    const Value exponent = bitCast<Value>(exponentBits) - (TWO_TO_23 + static_cast<float>(FLOAT_EXPONENT_BIAS - 1));
    const Bits mantissaBits = (bits & FLOAT_MANTISSA_MASK) | HALF_EXPONENT_BITS;
    const Value mantissa = bitCast<Value>(mantissaBits) * static_cast<float>(SQRT_TWO);
    const Value s = (mantissa - 1.0f) / (mantissa + 1.0f);
    const Value square = s * s;
    Value sum = square * static_cast<float>(LOG_SERIES[4]) + static_cast<float>(LOG_SERIES[3]);
    sum = sum * square + static_cast<float>(LOG_SERIES[2]);
    sum = sum * square + static_cast<float>(LOG_SERIES[1]);
    sum = sum * square + static_cast<float>(LOG_SERIES[0]);
    const Value naturalLog = (exponent - 0.5f) * static_cast<float>(LN2) + 2.0f * s * sum;
    return static_cast<float>(DB_PER_NEPER) * naturalLog;
}

} // namespace

double powerDecibels(double power)
{
    return decibels(power);
}

float bandDecibels(float power)
{
    return singleDecibels<float, std::uint32_t>(power);
}

CSpectralAnalyser::CSpectralAnalyser() : signal(MATCH_LENGTH), soundingBefore(MATCH_LENGTH / SILENCE_BLOCK + 1)
{
    static_assert(WINDOW_SIZES[SoundProfile::RESOLUTIONS - 1] / 2 % SILENCE_BLOCK == 0, "frames on the blocks' edges");
    for (int size : WINDOW_SIZES) {
        const std::size_t length = static_cast<std::size_t>(size);
        Resolution resolution{size, size / 2,
            static_cast<int>((MATCH_LENGTH - length) / static_cast<std::size_t>(size / 2)) + 1, CRealFft(length),
            std::vector<double>(length), 0.0, {}};
        double windowEnergy = 0.0;
        for (std::size_t n = 0; n < length; ++n) {
            const double w = 0.5 - 0.5 * turnCosine(n, length);
            resolution.window[n] = w;
            windowEnergy += w * w;
        }
        // One-sided: a sine of amplitude A gives A^2 / 2 over the band that holds it; the sums
        // are of |2X|^2, hence the quarter.
        resolution.powerScale = static_cast<CRealFft::Real>(0.25 * (2.0 / (size * windowEnergy)));
        const double binHz = static_cast<double>(MATCH_RATE) / size;
        const int lastBin = size / 2;
        resolution.bandStarts.push_back(0);
        for (double edge = LOWEST_EDGE_HZ; edge < MATCH_RATE / 2.0; edge *= std::pow(2.0, 1.0 / BANDS_PER_OCTAVE)) {
            const int bin = static_cast<int>(std::lround(edge / binHz));
            if (bin > resolution.bandStarts.back() && bin < lastBin) {
                resolution.bandStarts.push_back(bin);
            }
        }
        resolution.bandStarts.push_back(lastBin + 1);
        profileLength += static_cast<std::size_t>(resolution.frames) * (resolution.bandStarts.size() - 1);
        partEnds[resolutions.size()] = profileLength;
        resolutions.push_back(std::move(resolution));
    }
    std::size_t mostBands = 0;
    for (const Resolution& resolution : resolutions) {
        mostBands = std::max(mostBands, resolution.bandStarts.size() - 1);
    }
    bandPower.resize(mostBands);
}

void CSpectralAnalyser::analyse(const double* samples, SoundProfile& profile)
{
    std::copy_n(samples, MATCH_LENGTH, signal.begin());
    countSounding(samples);
    analyseScaled(profile);
}

void CSpectralAnalyser::analyse(const std::int16_t* samples, SoundProfile& profile)
{
    for (std::size_t i = 0; i < MATCH_LENGTH; ++i) {
        signal[i] = samples[i] / 32768.0;
    }
    countSounding(samples);
    analyseScaled(profile);
}

template <typename Sample> void CSpectralAnalyser::countSounding(const Sample* samples)
{
    std::uint32_t sounding = 0;
    for (std::size_t block = 0; block + 1 < soundingBefore.size(); ++block) {
        soundingBefore[block] = sounding;
        const Sample* values = samples + block * SILENCE_BLOCK;
        std::uint32_t count = 0;
        for (std::size_t i = 0; i < SILENCE_BLOCK; ++i) {
            count += values[i] != 0 ? 1U : 0U;
        }
        sounding += count;
    }
    soundingBefore.back() = sounding;
}

// Sounding frames go in batches of LANES to the transform, each in a lane of its own (the
// same bits as one frame at a time, as bandPowers() says); silent ones get 0 at once.
void CSpectralAnalyser::analyseScaled(SoundProfile& profile)
{
    profile.levels.resize(profileLength);
    profile.partEnds = partEnds;
    std::size_t out = 0;
    for (Resolution& resolution : resolutions) {
        const std::size_t size = static_cast<std::size_t>(resolution.size);
        const std::size_t bands = resolution.bandStarts.size() - 1;
        std::size_t count = 0;
        for (int f = 0; f < resolution.frames; ++f) {
            const std::size_t first = static_cast<std::size_t>(f) * static_cast<std::size_t>(resolution.hop);
            if (soundingBefore[(first + size) / SILENCE_BLOCK] == soundingBefore[first / SILENCE_BLOCK]) {
                std::fill_n(profile.levels.begin() + static_cast<std::ptrdiff_t>(out), bands, 0.0);
            } else {
                batchFirsts[count] = first;
                batchOuts[count] = out;
                if (++count == CRealFft::LANES) {
                    analyseBatch(resolution, count, profile);
                    count = 0;
                }
            }
            out += bands;
        }
        if (count > 0) {
            analyseBatch(resolution, count, profile);
        }
    }
}

void CSpectralAnalyser::analyseBatch(Resolution& resolution, std::size_t count, SoundProfile& profile)
{
    for (std::size_t l = count; l < CRealFft::LANES; ++l) {
        batchFirsts[l] = batchFirsts[count - 1];
    }
    const std::size_t bands = resolution.bandStarts.size() - 1;
    resolution.fft.bandPowers(signal.data(), batchFirsts.data(), resolution.window.data(),
        resolution.bandStarts.data(), bands, bandPower.data());
    // Formed for every band and lane (finite for 0 too), then the floor, max(0, L) as the
    // definition has it.
    for (std::size_t band = 0; band < bands; ++band) {
        bandPower[band] = singleDecibels<Lanes, LaneBits>(bandPower[band] * resolution.powerScale) -
            static_cast<float>(FLOOR_DB);
    }
    for (std::size_t l = 0; l < count; ++l) {
        double* levels = profile.levels.data() + batchOuts[l];
        for (std::size_t band = 0; band < bands; ++band) {
            levels[band] = std::max(static_cast<double>(bandPower[band][l]), 0.0);
        }
    }
}

double spectralDistance(const SoundProfile& a, const SoundProfile& b)
{
    if (a.levels.size() != b.levels.size()) {
        return 1.0;
    }
    double sum = 0.0;
    std::size_t partStart = 0;
    for (std::size_t partEnd : a.partEnds) {
        double difference = 0.0;
        double louder = 0.0;
        for (std::size_t i = partStart; i < partEnd; ++i) {
            difference += std::fabs(a.levels[i] - b.levels[i]);
            louder += std::max(a.levels[i], b.levels[i]);
        }
        sum += louder > 0.0 ? difference / louder : 0.0;
        partStart = partEnd;
    }
    return sum / static_cast<double>(a.partEnds.size());
}

} // namespace dslmatch
