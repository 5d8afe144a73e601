#pragma once

// Measures a rendering the way a sound designer reads it before listening: where it is
// audible, how loud its peak is, how many samples sit at full scale, and the frequency a
// tone is heard at around a moment. Positions are sample indices (44100 a second).

#include <cstdint>
#include <vector>

namespace dsltool {

// Magnitudes from this one up are audible: -60 dBFS (32767 / 1000, rounded up).
constexpr int AUDIBLE_LEVEL = 33;
// The magnitude of a sample at full scale, where the 16-bit conversion clips.
constexpr int FULL_SCALE = 32767;

struct Levels {
    int firstAudible = -1; // -1 when nothing is audible
    int lastAudible = -1;
    int peak = 0;           // the largest magnitude, 0..32767
    int clippedSamples = 0; // samples at full scale, -32767 or 32767
};

Levels measureLevels(const std::vector<std::int16_t>& samples);

// The frequency a rendering is heard at over time, from where it changes sign. Meant for
// a tone rendered alone: a generator's phase is 2 pi f(i) i / 44100, so while a frequency
// envelope moves, the frequency heard is f(i) + i f'(i) rather than f(i), and measuring
// the rendering gives what is heard, aliasing above 22050 Hz included.
class CPitchTrack {
public:
    explicit CPitchTrack(const std::vector<std::int16_t>& samples);

    // Hz, from the sign changes within 5 ms either side of position, or within 25 ms for a
    // low tone with fewer than one period in the narrower window; 0 when there is no tone
    // (less than one period within 25 ms, so nothing from 20 Hz up).
    double frequencyAt(int position) const;

private:
    // From the sign changes within radius samples of position; 0 below one period.
    double frequencyWithin(int position, int radius) const;

    std::vector<double> crossings; // fractional sample positions of the sign changes, in order
};

} // namespace dsltool
