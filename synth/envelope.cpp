#include "synth/envelope.h"

#include "dsp/dsp.h"
#include "dsp/vector_loops.h"

#include <algorithm>

namespace dsl {

namespace {

// What a stretch held at one level holds: the level as a float, divided by 255.
float levelValue(std::int32_t level)
{
    return static_cast<float>(static_cast<double>(static_cast<float>(level)) / 255.0);
}

// Draws the line from one level to another over a segment's samples first..end - 1.
DSL_VECTOR_LOOPS void drawRamp(float* values, std::int32_t first, std::int32_t end, std::int32_t fromLevel,
    std::int32_t levelChange, double duration)
{
    const double from = static_cast<double>(fromLevel);
    for (std::int32_t j = first; j < end; ++j) {
        const std::int32_t step = levelChange * (j - first);
        const float level = static_cast<float>(from + static_cast<double>(step) / duration);
        // float(double(level) / 255.0) taken as the float quotient: docs/exact-output.md, "Quotients".
        values[j] = level / 255.0f;
    }
}

} // namespace

CEnvelope::CEnvelope() : data(allocateZeroed<float>(SAMPLE_RATE)), length(SAMPLE_RATE)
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

    // With all three levels 0 every value is +0.0, which the shared silence holds.
    if (params[BASE_LEVEL] == 0 && params[PEAK_LEVEL] == 0 && params[SUSTAIN_LEVEL] == 0) {
        bufferIsSilent = true;
        return getBuffer();
    }
    bufferIsSilent = false;
    float* values = data.get();

    // Each value is the level, stored as a float, then divided by 255 and stored again;
    // the segments partition [t(0), t(5)), so one pass writes every value once.
    const float baseValue = levelValue(params[BASE_LEVEL]);
    const std::int32_t firstPoint = std::min(points[0].time, static_cast<std::int32_t>(length));
    std::fill(values, values + firstPoint, baseValue);
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const Point from = points[k];
        const Point to = points[k + 1];
        // Breakpoints can lie past the buffer when the durations add up to more than 255;
        // the part of the segment inside the buffer is drawn as if the buffer were longer.
        const std::int32_t end = std::min(to.time, static_cast<std::int32_t>(length));
        if (from.time >= end) {
            continue;
        }
        const std::int32_t levelChange = to.level - from.level;
        if (levelChange == 0) {
            // level + 0 / duration is the level itself.
            std::fill(values + from.time, values + end, levelValue(from.level));
            continue;
        }
        drawRamp(values, from.time, end, from.level, levelChange, static_cast<double>(to.time - from.time));
    }
    const std::int32_t lastPoint = std::min(points[POINT_COUNT - 1].time, static_cast<std::int32_t>(length));
    std::fill(values + lastPoint, values + length, baseValue);
    return values;
}

} // namespace dsl
