#pragma once

// A six-breakpoint, piecewise-linear control curve of one second (SAMPLE_RATE values).
//
// Nine parameter bytes describe it: six durations in 1/255 of a second (delay, attack,
// hold, decay, sustain, release) and three levels 0..255 (base, peak, sustain). The curve
// holds level/255, so every value lies in 0.0..1.0.

#include <array>
#include <cstdint>

#include "dsp/zeroed_buffer.h"

namespace dsl {

class CEnvelope {
public:
    static constexpr int PARAM_COUNT = 9;
    static constexpr int POINT_COUNT = 6;

    enum Param { DELAY, ATTACK, HOLD, DECAY, SUSTAIN, RELEASE, BASE_LEVEL, PEAK_LEVEL, SUSTAIN_LEVEL };

    struct Point {
        std::int32_t time;  // samples from the start; may lie past the end of the buffer
        std::int32_t level; // 0..255
    };

    CEnvelope();
    CEnvelope(const CEnvelope&) = delete;
    CEnvelope& operator=(const CEnvelope&) = delete;

    // Zeroes the parameters; the buffer keeps its values until the next build.
    void reset();
    // Renders the curve from the parameters and returns the buffer.
    const float* build();

    // The curve's SAMPLE_RATE values. A silent curve is the shared silentSecond(), so the
    // pointer can change with each build.
    const float* getBuffer() const { return bufferIsSilent ? silentSecond() : data.get(); }
    int getLength() const { return length; }
    const std::array<Point, POINT_COUNT>& getPoints() const { return points; }

    // The nine bytes as read from a description, indexed by Param.
    std::array<std::uint8_t, PARAM_COUNT> params{};

private:
    // Untouched until the first curve that is not silent is drawn.
    ZeroedArray<float> data;
    int length;
    std::array<Point, POINT_COUNT> points{};
    // The curve is all +0.0 and getBuffer() is silentSecond(): a silent curve never writes
    // the buffer, whatever it held before.
    bool bufferIsSilent = true;
};

} // namespace dsl
