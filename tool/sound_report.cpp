#include "tool/sound_report.h"

#include <algorithm>
#include <cstdlib>

namespace dsltool {

namespace {

constexpr double SAMPLES_PER_SECOND = 44100.0;
constexpr int NARROW_RADIUS = 220;  // 5 ms
constexpr int WIDE_RADIUS = 1102;   // 25 ms

} // namespace

Levels measureLevels(const std::vector<std::int16_t>& samples)
{
    Levels levels;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int magnitude = std::abs(static_cast<int>(samples[i]));
        levels.peak = std::max(levels.peak, magnitude);
        levels.clippedSamples += magnitude >= FULL_SCALE ? 1 : 0;
        if (magnitude >= AUDIBLE_LEVEL) {
            levels.lastAudible = static_cast<int>(i);
            if (levels.firstAudible < 0) {
                levels.firstAudible = static_cast<int>(i);
            }
        }
    }
    return levels;
}

CPitchTrack::CPitchTrack(const std::vector<std::int16_t>& samples)
{
    // The sign changes of each sum of two neighbouring samples. A frequency envelope is
    // read once every two samples, so while it moves, the phase steps unevenly from one
    // sample to the next: the tone heard comes with a shadow near 22050 Hz, which would
    // add sign changes of its own. Summing neighbours cancels what lies near 22050 Hz
    // (a gain of cos(pi f / 44100)) and keeps the tone.
    // Zeros (a square wave's sign at a zero phase, a silent stretch) belong to neither
    // side: a change is between the last sum that was not zero and the next one, and
    // its place is interpolated linearly between the two.
    int previousIndex = -1;
    double previousValue = 0.0;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const double value = static_cast<double>(samples[i]) + static_cast<double>(samples[i + 1]);
        if (value == 0.0) {
            continue;
        }
        if (previousIndex >= 0 && (value < 0.0) != (previousValue < 0.0)) {
            const double fraction = previousValue / (previousValue - value);
            crossings.push_back(previousIndex + fraction * (static_cast<double>(i) - previousIndex));
        }
        previousIndex = static_cast<int>(i);
        previousValue = value;
    }
}

double CPitchTrack::frequencyAt(int position) const
{
    const double narrow = frequencyWithin(position, NARROW_RADIUS);
    return narrow > 0.0 ? narrow : frequencyWithin(position, WIDE_RADIUS);
}

double CPitchTrack::frequencyWithin(int position, int radius) const
{
    const auto first = std::lower_bound(crossings.begin(), crossings.end(), static_cast<double>(position - radius));
    const auto last = std::upper_bound(crossings.begin(), crossings.end(), static_cast<double>(position + radius));
    const auto changes = last - first;
    // Two sign changes a period: at least three make one whole period.
    if (changes < 3) {
        return 0.0;
    }
    const double periods = static_cast<double>(changes - 1) / 2.0;
    return periods * SAMPLES_PER_SECOND / (*(last - 1) - *first);
}

} // namespace dsltool
