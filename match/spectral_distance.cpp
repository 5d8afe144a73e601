#include "match/spectral_distance.h"

#include "match/target_sound.h"

#include <algorithm>
#include <cmath>

namespace dslmatch {

namespace {

constexpr double FLOOR_DB = -80.0;
constexpr double FLOOR_POWER = 1e-8; // FLOOR_DB as a mean square
// Quarter-octave bands from the lowest edge up to the top of the spectrum; everything
// below the lowest edge is the first band.
constexpr double LOWEST_EDGE_HZ = 40.0;
constexpr double BANDS_PER_OCTAVE = 4.0;
constexpr int WINDOW_SIZES[SoundProfile::RESOLUTIONS] = {2048, 512, 128};
constexpr double PI = 3.14159265358979323846;

} // namespace

CSpectralAnalyser::CSpectralAnalyser() : signal(MATCH_LENGTH)
{
    int largest = 0;
    for (int size : WINDOW_SIZES) {
        Resolution resolution;
        resolution.size = size;
        resolution.hop = size / 2;
        resolution.frames = static_cast<int>((MATCH_LENGTH - static_cast<std::size_t>(size)) / static_cast<std::size_t>(resolution.hop)) + 1;
        resolution.window.resize(static_cast<std::size_t>(size));
        double windowEnergy = 0.0;
        for (int n = 0; n < size; ++n) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * PI * n / size);
            resolution.window[static_cast<std::size_t>(n)] = w;
            windowEnergy += w * w;
        }
        // One-sided: a sine of amplitude A gives A^2 / 2 over the band that holds it.
        resolution.powerScale = 2.0 / (size * windowEnergy);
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
        largest = std::max(largest, size);
        resolutions.push_back(std::move(resolution));
    }
    frame.resize(static_cast<std::size_t>(largest));
    spectrum.resize(static_cast<std::size_t>(largest));
}

void CSpectralAnalyser::analyse(const double* samples, SoundProfile& profile)
{
    std::copy(samples, samples + MATCH_LENGTH, signal.begin());
    analyseScaled(profile);
}

void CSpectralAnalyser::analyse(const std::int16_t* samples, SoundProfile& profile)
{
    for (std::size_t i = 0; i < MATCH_LENGTH; ++i) {
        signal[i] = samples[i] / 32768.0;
    }
    analyseScaled(profile);
}

void CSpectralAnalyser::analyseScaled(SoundProfile& profile)
{
    profile.levels.resize(profileLength);
    profile.partEnds = partEnds;
    std::size_t out = 0;
    for (const Resolution& resolution : resolutions) {
        const std::size_t size = static_cast<std::size_t>(resolution.size);
        for (int f = 0; f < resolution.frames; ++f) {
            const double* start = signal.data() + static_cast<std::size_t>(f) * static_cast<std::size_t>(resolution.hop);
            bool silent = true;
            for (std::size_t n = 0; n < size; ++n) {
                frame[n] = start[n] * resolution.window[n];
                silent = silent && start[n] == 0.0;
            }
            const std::size_t bands = resolution.bandStarts.size() - 1;
            if (silent) {
                std::fill_n(profile.levels.begin() + static_cast<std::ptrdiff_t>(out), bands, 0.0);
                out += bands;
                continue;
            }
            fft.fwd(spectrum.data(), frame.data(), static_cast<int>(size));
            for (std::size_t band = 0; band < bands; ++band) {
                double power = 0.0;
                for (int bin = resolution.bandStarts[band]; bin < resolution.bandStarts[band + 1]; ++bin) {
                    power += std::norm(spectrum[static_cast<std::size_t>(bin)]);
                }
                power *= resolution.powerScale;
                profile.levels[out++] = power > FLOOR_POWER ? 10.0 * std::log10(power) - FLOOR_DB : 0.0;
            }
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
