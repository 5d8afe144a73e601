#pragma once

// A six-breakpoint, piecewise-linear control curve of one second (SAMPLE_RATE values).
//
// Nine parameter bytes describe it: six durations in 1/255 of a second (delay, attack,
// hold, decay, sustain, release) and three levels 0..255 (base, peak, sustain). The curve
// holds level/255, so every value lies in 0.0..1.0.

#include <array>
#include <cstdint>
#include <memory>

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

    const float* getBuffer() const { return data.get(); }
    int getLength() const { return length; }
    const std::array<Point, POINT_COUNT>& getPoints() const { return points; }

    // The nine bytes as read from a description, indexed by Param.
    std::array<std::uint8_t, PARAM_COUNT> params{};

private:
    std::unique_ptr<float[]> data;
    int length;
    std::array<Point, POINT_COUNT> points{};
    // The buffer holds only +0.0, as it does from construction, so building a silent
    // curve again need not touch it.
    bool bufferIsSilent = true;
};

} // namespace dsl
