#include "synth/envelope.h"

#include "common/dsp.h"

#include <algorithm>

namespace dsl {

CEnvelope::CEnvelope() : data(new float[SAMPLE_RATE]()), length(SAMPLE_RATE)
{
    reset();
}

void CEnvelope::reset()
{
    params.fill(0);
}

const float* CEnvelope::build()
{
    // Each duration is truncated on its own before it is added, so a byte of 255 is
    // exactly one buffer and a byte of 1 is 172 samples.
    std::int32_t time = 0;
    for (int k = 0; k < POINT_COUNT; ++k) {
        time += params[static_cast<std::size_t>(k)] * length / 255;
        points[static_cast<std::size_t>(k)].time = time;
    }
    points[0].level = params[BASE_LEVEL];
    points[1].level = params[PEAK_LEVEL];
    points[2].level = params[PEAK_LEVEL];
    points[3].level = params[SUSTAIN_LEVEL];
    points[4].level = params[SUSTAIN_LEVEL];
    points[5].level = params[BASE_LEVEL];

    float* values = data.get();
    std::fill(values, values + length, static_cast<float>(params[BASE_LEVEL]));

    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const Point from = points[k];
        const Point to = points[k + 1];
        const std::int32_t levelChange = to.level - from.level;
        const double duration = static_cast<double>(to.time - from.time);
        // Breakpoints can lie past the buffer when the durations add up to more than 255;
        // the part of the segment inside the buffer is drawn as if the buffer were longer.
        const std::int32_t end = std::min(to.time, static_cast<std::int32_t>(length));
        for (std::int32_t j = from.time; j < end; ++j) {
            const std::int32_t step = levelChange * (j - from.time);
            values[j] = static_cast<float>(static_cast<double>(from.level) + static_cast<double>(step) / duration);
        }
    }

    for (int i = 0; i < length; ++i) {
        values[i] = static_cast<float>(static_cast<double>(values[i]) / 255.0);
    }
    return values;
}

} // namespace dsl
