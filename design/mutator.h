#pragma once

// Nudges the parameters of a description, the way a sound designer tries "something like
// this, but a little different".
//
// Each parameter that is not 0 is, with even odds, moved by a random step of up to
// `amount` of its range: up to amount x 255 for a byte, up to amount x its own value for a
// frequency, and up to at least 1 for any amount above 0. A nudged value stays within its
// field and never reaches 0. Values that are 0 are left alone, because a 0 usually means
// "absent" (no delay, a silent level, an unused generator); waveforms, envelope links,
// the number of envelopes and generators and which effects are on do not change either.

#include <cstdint>

#include "description/description.h"

namespace dsltool {

class CMutator {
public:
    static constexpr int AMOUNT_SCALE = 1000; // amounts are in thousandths

    // Draws from a generator seeded with seed, so one seed always gives the same result.
    // amount is in thousandths, 0..AMOUNT_SCALE.
    void mutate(dsl::Description& description, std::uint64_t seed, int amount);
};

} // namespace dsltool
