#pragma once

// The distance between two one-second sounds that the search minimises and `dsltool
// compare` prints (docs/matching.md gives the formula). Each sound becomes band levels
// over time at three time resolutions (short-time spectra of 2048, 512 and 128 samples,
// Hann windows overlapping by half, power gathered into quarter-octave bands), in dB above
// a floor of -80 dB full scale and never below it. At each resolution the distance is the
// sum of the level differences over every band and frame, divided by the sum of the
// louder of the two levels there; the result is their mean, from 0 (the same levels
// everywhere) to 1 (one sound silent wherever the other is heard). Frames and bands
// where both are silent add nothing to either sum, so shared silence earns nothing, and
// levels are compared as they are, not normalised, so a quieter copy is a worse match.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "match/real_fft.h"

namespace dslmatch {

// Band levels of one sound at every resolution, resolution after resolution, each frame
// after frame and band after band; dB above the floor, 0 or more.
struct SoundProfile {
    static constexpr std::size_t RESOLUTIONS = 3;
    std::vector<double> levels;
    std::array<std::size_t, RESOLUTIONS> partEnds{}; // where each resolution's levels end
};

// Makes profiles. Holds the transforms, windows and buffers, so profiling allocates
// nothing after the first; one analyser is used by one thread at a time.
class CSpectralAnalyser {
public:
    CSpectralAnalyser();

    // samples: MATCH_LENGTH values, full scale +-1.
    void analyse(const double* samples, SoundProfile& profile);
    // From the renderer's 16-bit samples, full scale 32768 as libsndfile reads them.
    void analyse(const std::int16_t* samples, SoundProfile& profile);

private:
    struct Resolution {
        int size;
        int hop;
        int frames;
        CRealFft fft;
        std::vector<double> window;
        CRealFft::Real powerScale;   // turns |2X|^2 summed over a band into the band's mean square
        std::vector<int> bandStarts; // first bin of each band, and one past the last band's end
    };

    template <typename Sample> void countSounding(const Sample* samples);
    void analyseScaled(SoundProfile& profile);
    // The levels of the batch's frames (count of them, the rest of the lanes repeating the
    // last) into profile.levels at their places.
    void analyseBatch(Resolution& resolution, std::size_t count, SoundProfile& profile);

    std::vector<Resolution> resolutions;
    std::size_t profileLength = 0;
    std::array<std::size_t, SoundProfile::RESOLUTIONS> partEnds{};
    std::vector<double> signal;
    // How many of the first SILENCE_BLOCK i samples are not 0: a frame with none is silent,
    // and adds nothing, without a transform. Every frame begins and ends on a block's edge
    // (the hops and sizes are multiples of it), so counts by block are enough, and they
    // vectorize where a running count of every sample does not.
    static constexpr std::size_t SILENCE_BLOCK = 64;
    std::vector<std::uint32_t> soundingBefore;
    // Sounding frames waiting to be transformed together, one to a lane: where each begins
    // in the signal and where its levels go in the profile.
    std::array<std::size_t, CRealFft::LANES> batchFirsts{};
    std::array<std::size_t, CRealFft::LANES> batchOuts{};
    std::vector<CRealFft::Lanes> bandPower; // their bands' power sums, then levels, band by band
};

// 10 log10(power) for a normal power > 0, within 4e-15 and the same bits everywhere: a
// fixed series of + - * / (the C library's log10, glibc's natively and musl's in the
// browser, may differ in the last bit, and a match must not). Finite for 0 and subnormals.
// For levels worked out beside the analysis (a sine's level in a band), where double
// precision costs nothing.
double powerDecibels(double power);

// 10 log10(power) in single precision, as the analyser forms the band levels (its lanes
// perform these operations): within 2e-5 dB of the C library's for powers of 1e-12 to 100,
// from a fixed series of + - * / so that it is the same bits everywhere. Finite for 0 and
// subnormals, which the levels' floor then takes to 0.
float bandDecibels(float power);

// 0..1; symmetric; 0 when both are silent everywhere.
double spectralDistance(const SoundProfile& a, const SoundProfile& b);

} // namespace dslmatch
