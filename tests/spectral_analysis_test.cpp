// The matcher's own real FFT against Eigen's complex one, its cosine and logarithm against
// the C library's, and the analysis against a plain computation of the same levels.

#include <gtest/gtest.h>

#include "match/real_fft.h"
#include "match/spectral_distance.h"
#include "match/target_sound.h"
#include "test_support.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

// Band edges as the analyser draws them: quarter octaves from 40 Hz, everything below the
// first in one band.
std::vector<int> bandStartsFor(int size)
{
    const double binHz = static_cast<double>(dslmatch::MATCH_RATE) / size;
    std::vector<int> starts{0};
    for (double edge = 40.0; edge < dslmatch::MATCH_RATE / 2.0; edge *= std::pow(2.0, 0.25)) {
        const int bin = static_cast<int>(std::lround(edge / binHz));
        if (bin > starts.back() && bin < size / 2) {
            starts.push_back(bin);
        }
    }
    starts.push_back(size / 2 + 1);
    return starts;
}

// The analyser's levels computed one frame at a time: CRealFft::power, the band sums in
// ascending order of bins in the transform's precision, bandDecibels, the floor; silent
// frames 0.
std::vector<double> oneFrameLevels(const std::vector<double>& signal)
{
    std::vector<double> levels;
    for (int size : {2048, 512, 128}) {
        const std::size_t n = static_cast<std::size_t>(size);
        const std::vector<int> starts = bandStartsFor(size);
        std::vector<double> window(n);
        double energy = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            window[i] = 0.5 - 0.5 * dslmatch::turnCosine(i, n);
            energy += window[i] * window[i];
        }
        using Real = dslmatch::CRealFft::Real;
        // A sine of amplitude A gives A^2 / 2 over its band; the power is of 2X.
        const Real scale = static_cast<Real>(0.25 * (2.0 / (size * energy)));
        dslmatch::CRealFft fft(n);
        std::vector<Real> power(n / 2 + 1);
        for (std::size_t first = 0; first + n <= dslmatch::MATCH_LENGTH; first += n / 2) {
            const bool silent = std::all_of(signal.begin() + static_cast<std::ptrdiff_t>(first),
                signal.begin() + static_cast<std::ptrdiff_t>(first + n), [](double x) { return x == 0.0; });
            fft.power(signal.data() + first, window.data(), power.data());
            for (std::size_t band = 0; band + 1 < starts.size(); ++band) {
                Real sum = 0;
                for (int bin = starts[band]; bin < starts[band + 1]; ++bin) {
                    sum += power[static_cast<std::size_t>(bin)];
                }
                const Real level = dslmatch::bandDecibels(sum * scale) + Real{80};
                levels.push_back(silent ? 0.0 : std::max(static_cast<double>(level), 0.0));
            }
        }
    }
    return levels;
}

// Rendered 16-bit samples of a description, over 32768.
std::vector<double> renderedSamples(const dsltest::Bytes& description)
{
    return dsltest::renderedSamples(description);
}

// Reference levels, computed the plain way: every frame windowed and transformed in full
// by Eigen, |X[k]|^2 summed over the band's bins, std::log10.
std::vector<double> plainLevels(const std::vector<double>& signal, const std::vector<int>& sizes, std::size_t bandsEnd,
    const dslmatch::SoundProfile& layout)
{
    std::vector<double> levels;
    Eigen::FFT<double> fft;
    std::size_t part = 0;
    for (int size : sizes) {
        const std::size_t n = static_cast<std::size_t>(size);
        const std::vector<int> starts = bandStartsFor(size);
        std::vector<double> window(n);
        double energy = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            window[i] = 0.5 - 0.5 * std::cos(2.0 * PI * static_cast<double>(i) / size);
            energy += window[i] * window[i];
        }
        std::vector<std::complex<double>> frame(n);
        std::vector<std::complex<double>> spectrum(n);
        for (std::size_t first = 0; first + n <= signal.size(); first += n / 2) {
            for (std::size_t i = 0; i < n; ++i) {
                frame[i] = signal[first + i] * window[i];
            }
            fft.fwd(spectrum, frame);
            for (std::size_t band = 0; band + 1 < starts.size(); ++band) {
                double power = 0.0;
                for (int bin = starts[band]; bin < starts[band + 1]; ++bin) {
                    power += std::norm(spectrum[static_cast<std::size_t>(bin)]);
                }
                power *= 2.0 / (size * energy);
                levels.push_back(power > 1e-8 ? 10.0 * std::log10(power) + 80.0 : 0.0);
            }
        }
        EXPECT_EQ(levels.size(), layout.partEnds[part++]);
    }
    EXPECT_EQ(levels.size(), bandsEnd);
    return levels;
}


} // namespace

TEST(RealFft, agreesWithEigensComplexTransformAtEverySize)
{
    // Relative to the spectrum's largest bin: the transform's rounding over log2(N) stages.
    constexpr bool SINGLE = sizeof(dslmatch::CRealFft::Real) == sizeof(float);
    constexpr double TOLERANCE = SINGLE ? 1e-6 : 1e-13;
    double worst = 0.0;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    for (std::size_t size : {2048U, 512U, 128U, 16U, 8U}) {
        dslmatch::CRealFft fft(size);
        Eigen::FFT<double> reference;
        std::vector<double> frame(size);
        std::vector<double> window(size);
        std::vector<std::complex<double>> input(size);
        std::vector<std::complex<double>> expected(size);
        std::vector<std::complex<double>> spectrum(size / 2 + 1);
        std::vector<dslmatch::CRealFft::Real> power(size / 2 + 1);
        for (int trial = 0; trial < 4; ++trial) {
            for (std::size_t i = 0; i < size; ++i) {
                frame[i] = sample(random);
                window[i] = trial == 0 ? 1.0 : sample(random);
                input[i] = frame[i] * window[i];
            }
            reference.fwd(expected, input);
            fft.transform(frame.data(), window.data(), spectrum.data());
            fft.power(frame.data(), window.data(), power.data());
            double largest = 0.0;
            for (const std::complex<double>& bin : expected) {
                largest = std::max(largest, std::abs(bin));
            }
            for (std::size_t k = 0; k <= size / 2; ++k) {
                worst = std::max(worst, std::abs(spectrum[k] - expected[k]) / largest);
                ASSERT_LT(std::abs(spectrum[k] - expected[k]) / largest, TOLERANCE) << size << " bin " << k;
                // The power is |2X|^2 of the same arithmetic, its two squares and their sum
                // rounded to the transform's precision (the spectrum's halving is exact).
                const double twiceSquared = 4.0 * std::norm(spectrum[k]);
                ASSERT_NEAR(power[k], twiceSquared, (SINGLE ? 2.5e-7 : 5e-16) * twiceSquared) << size << " bin " << k;
            }
        }
    }
    std::printf("largest error relative to the largest bin: %.3g\n", worst);
}

TEST(RealFft, turnCosineAndSineAreWithinTwoUlpOfOne)
{
    for (std::size_t n : {4U, 128U, 2048U, 44100U * 4U}) {
        for (std::size_t k = 0; k < n; k += std::max<std::size_t>(1, n / 1000)) {
            // In long double, so that the reference angle's own rounding stays below an ulp.
            const long double angle = 2.0L * 3.14159265358979323846264338L * static_cast<long double>(k) / static_cast<long double>(n);
            EXPECT_NEAR(dslmatch::turnCosine(k, n), static_cast<double>(std::cos(angle)), 4.5e-16) << k << "/" << n;
            EXPECT_NEAR(dslmatch::turnSine(k, n), static_cast<double>(std::sin(angle)), 4.5e-16) << k << "/" << n;
        }
    }
    EXPECT_EQ(dslmatch::turnCosine(0, 128), 1.0);
    EXPECT_EQ(dslmatch::turnSine(32, 128), 1.0);
    EXPECT_EQ(dslmatch::turnCosine(64, 128), -1.0);
}

TEST(SpectralAnalysis, powerDecibelsIsTheCLibrarysLog10)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> exponent(-9.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const double power = std::pow(10.0, exponent(random));
        const double expected = 10.0 * std::log10(power);
        ASSERT_NEAR(dslmatch::powerDecibels(power), expected, 4e-15 * std::max(1.0, std::fabs(expected))) << power;
    }
    EXPECT_NEAR(dslmatch::powerDecibels(1.0), 0.0, 1e-15);
    EXPECT_NEAR(dslmatch::powerDecibels(1e-8), -80.0, 1e-13);
}

TEST(SpectralAnalysis, bandDecibelsIsTheCLibrarysLog10InSinglePrecision)
{
    // Band powers from 1e-12 (under the floor) to 100 (a band at +20 dB full scale); exact
    // powers of two, where the series sees its widest argument, among them.
    std::mt19937_64 random(13);
    std::uniform_real_distribution<double> exponent(-12.0, 2.0);
    std::vector<float> powers{1.0f, 0.5f, 2.0f, 1e-8f, 0.70710678f, 1.41421356f, 100.0f};
    for (int i = 0; i < 20000; ++i) {
        powers.push_back(static_cast<float>(std::pow(10.0, exponent(random))));
    }
    for (float power : powers) {
        ASSERT_NEAR(dslmatch::bandDecibels(power), 10.0 * std::log10(static_cast<double>(power)), 2e-5) << power;
    }
    // Silence and the smallest floats: finite, far under the floor.
    for (float power : {0.0f, 1e-40f, 1e-45f}) {
        EXPECT_TRUE(std::isfinite(dslmatch::bandDecibels(power))) << power;
        EXPECT_LT(dslmatch::bandDecibels(power), -300.0f) << power;
    }
}

TEST(SpectralAnalysis, givesTheLevelsOfThePlainComputation)
{
    // Noise with stretches of exact silence, so that frames wholly silent, partly silent
    // and sounding all occur; the silent ones skip the transform.
    std::vector<double> signal(dslmatch::MATCH_LENGTH, 0.0);
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> sample(-0.5, 0.5);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const bool sounding = (i / 3000) % 3 != 1 && i < 40000;
        signal[i] = sounding ? sample(random) * (1.0 + static_cast<double>(i % 700) / 700.0) : 0.0;
    }
    // Lone clicks in silence: frames with a single sample that is not 0 are not silent.
    signal[4500] = 0.5;
    signal[22000] = -0.25;
    dslmatch::CSpectralAnalyser analyser;
    dslmatch::SoundProfile profile;
    analyser.analyse(signal.data(), profile);
    const std::vector<double> expected = plainLevels(signal, {2048, 512, 128}, profile.levels.size(), profile);
    ASSERT_EQ(profile.levels.size(), expected.size());
    // dB; single precision's rounding is about 1e-7 of the frame's loudest bins, and the
    // quietest bands above the floor lie 80 dB below them.
    const double tolerance = sizeof(dslmatch::CRealFft::Real) == sizeof(float) ? 1e-3 : 1e-9;
    std::size_t silent = 0;
    double worst = 0.0;
    double total = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NEAR(profile.levels[i], expected[i], tolerance) << i;
        worst = std::max(worst, std::fabs(profile.levels[i] - expected[i]));
        total += std::fabs(profile.levels[i] - expected[i]);
        silent += expected[i] == 0.0 ? 1 : 0;
    }
    std::printf("levels against the plain computation: largest difference %.3g dB, mean %.3g dB\n", worst,
        total / static_cast<double>(expected.size()));
    EXPECT_GT(silent, expected.size() / 5);

    // From 16-bit samples: the same as their values over 32768.
    std::vector<std::int16_t> whole(signal.size());
    std::vector<double> scaled(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        whole[i] = static_cast<std::int16_t>(std::lround(signal[i] * 16384.0));
        scaled[i] = whole[i] / 32768.0;
    }
    dslmatch::SoundProfile fromWhole;
    analyser.analyse(whole.data(), fromWhole);
    analyser.analyse(scaled.data(), profile);
    EXPECT_EQ(fromWhole.levels, profile.levels);
}

TEST(SpectralAnalysis, aSineOfAmplitudeAGivesASquaredOverTwoOverTheBandsAboutIt)
{
    // At each resolution the frames in the middle of the second hold A^2 / 2 over the bands
    // about the sine (the Hann window spreads it over neighbouring bins).
    for (double amplitude : {1.0, 0.25, 0.01}) {
        std::vector<double> signal(dslmatch::MATCH_LENGTH);
        for (std::size_t i = 0; i < signal.size(); ++i) {
            signal[i] = amplitude * std::sin(2.0 * PI * 1000.0 * static_cast<double>(i) / dslmatch::MATCH_RATE);
        }
        dslmatch::CSpectralAnalyser analyser;
        dslmatch::SoundProfile profile;
        analyser.analyse(signal.data(), profile);
        const double expectedDb = 10.0 * std::log10(amplitude * amplitude / 2.0) + 80.0;
        std::size_t partStart = 0;
        for (std::size_t r = 0; r < dslmatch::SoundProfile::RESOLUTIONS; ++r) {
            const std::size_t partEnd = profile.partEnds[r];
            const std::size_t frames = static_cast<std::size_t>((dslmatch::MATCH_LENGTH - (2048U >> (2 * r))) / (1024U >> (2 * r))) + 1;
            const std::size_t bands = (partEnd - partStart) / frames;
            ASSERT_EQ(bands * frames, partEnd - partStart);
            const std::size_t middle = partStart + frames / 2 * bands;
            double total = 0.0;
            for (std::size_t b = 0; b < bands; ++b) {
                const double level = profile.levels[middle + b];
                total += level > 0.0 ? std::pow(10.0, (level - 80.0) / 10.0) : 0.0;
            }
            EXPECT_NEAR(10.0 * std::log10(total) + 80.0, expectedDb, 0.05) << "resolution " << r << " amplitude " << amplitude;
            partStart = partEnd;
        }
    }
}

TEST(RealFft, bandPowersAreTheBitsOfPowerFrameByFrame)
{
    // Frames anywhere in the signal, some the same, bands of one bin, of several and of the
    // edges 0 and N/2, at every size the analysis uses and the smallest two.
    constexpr std::size_t LANES = dslmatch::CRealFft::LANES;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    std::vector<double> signal(8192);
    for (double& x : signal) {
        x = sample(random);
    }
    for (std::size_t size : {2048U, 512U, 128U, 16U, 8U}) {
        dslmatch::CRealFft fft(size);
        const int half = static_cast<int>(size / 2);
        const std::vector<int> starts{0, 1, 2, 3, half / 2, half - 1, half, half + 1};
        const std::size_t bands = starts.size() - 1;
        std::vector<double> window(size);
        for (double& w : window) {
            w = sample(random);
        }
        std::array<std::size_t, LANES> firsts{};
        for (std::size_t l = 0; l < LANES; ++l) {
            firsts[l] = l == 3 ? firsts[1] : static_cast<std::size_t>(random() % (signal.size() - size));
        }
        using Real = dslmatch::CRealFft::Real;
        std::vector<dslmatch::CRealFft::Lanes> sums(bands);
        fft.bandPowers(signal.data(), firsts.data(), window.data(), starts.data(), bands, sums.data());
        std::vector<Real> power(size / 2 + 1);
        for (std::size_t l = 0; l < LANES; ++l) {
            fft.power(signal.data() + firsts[l], window.data(), power.data());
            for (std::size_t band = 0; band < bands; ++band) {
                Real sum = 0;
                for (int bin = starts[band]; bin < starts[band + 1]; ++bin) {
                    sum += power[static_cast<std::size_t>(bin)];
                }
                const Real got = sums[band][l];
                ASSERT_EQ(std::memcmp(&got, &sum, sizeof sum), 0)
                    << size << " lane " << l << " band " << band << ": " << got << " against " << sum;
            }
        }
    }
}

TEST(SpectralAnalysis, batchedLevelsAreTheBitsOfOneFrameAtATime)
{
    // Rendered sounds, noise, and noise in stretches of silence and lone clicks: frames
    // silent, partly silent and sounding, and a last batch at each resolution not full.
    std::vector<double> gated(dslmatch::MATCH_LENGTH, 0.0);
    std::vector<double> noise(dslmatch::MATCH_LENGTH);
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    for (std::size_t i = 0; i < gated.size(); ++i) {
        noise[i] = sample(random);
        gated[i] = (i / 1700) % 4 == 2 || i > 41000 ? 0.0 : 0.3 * noise[i];
    }
    gated[3500] = 0.5;
    gated[44000] = -1.0 / 32768.0;
    dslmatch::CSpectralAnalyser analyser;
    dslmatch::SoundProfile profile;
    for (const std::vector<double>& signal : {renderedSamples(dsltest::saw100()), renderedSamples(dsltest::sine440()),
             noise, gated}) {
        analyser.analyse(signal.data(), profile);
        const std::vector<double> expected = oneFrameLevels(signal);
        ASSERT_EQ(profile.levels.size(), expected.size());
        ASSERT_EQ(std::memcmp(profile.levels.data(), expected.data(), expected.size() * sizeof(double)), 0);
    }
    EXPECT_GT(std::count(profile.levels.begin(), profile.levels.end(), 0.0), 1000);
}
