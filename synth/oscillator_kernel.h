#pragma once

// What every oscillator family shares: the frequency a sample plays under an optional
// frequency envelope. Not installed: its arithmetic is inline, so only the library's own
// sources, compiled with its exactness flags, may include it.

#include <cstdint>

namespace dsl {

// The frequency sample i plays: the envelope, when there is one, is read at position
// (i + 1) / 2, so it runs at half speed.
inline float frequencyAt(int i, double frequency, const float* frequencyFactors)
{
    const float factor = frequencyFactors != nullptr ? frequencyFactors[(i + 1) / 2] : 1.0f;
    return static_cast<float>(frequency * static_cast<double>(factor));
}


} // namespace dsl
