#pragma once

// Invents descriptions that sound like a category of game sound effect (pickup, laser,
// explosion, powerup, hit, jump, blip, drum), each a recipe whose timings, pitches and
// effect settings are drawn from ranges typical of the category.
//
// Every choice comes from CSeededRandom through integer arithmetic, so a seed gives the
// same bytes on every machine. The recipes keep the summed peak below full scale, so a
// rendering never clips.
//
// Pitch sweeps follow the renderer's oscillator, which recomputes the phase from the
// sample index as 2*pi * f(i) * i / 44100: while a frequency envelope moves, the heard
// frequency is f(i) + i * f'(i), not f(i). A sweep from Fa to Fb over T therefore moves f
// linearly from Fa to (Fa + Fb) / 2 over T, and the sound ends with the sweep (afterwards
// the heard pitch would jump back to f). The frequency envelope is read at half speed, so
// its durations are half the sweep's.

#include <cstdint>
#include <string>
#include <vector>

#include "description/description.h"

namespace dsltool {

class CSeededRandom;

class CSoundDesigner {
public:
    // The category names, in the order the help lists them.
    static const std::vector<std::string>& categories();

    // Fills the description (after resetting it) with a sound of the category; false when
    // the category is unknown.
    bool design(const std::string& category, std::uint64_t seed, dsl::Description& description);

private:
    void designPickup(CSeededRandom& random, dsl::Description& sound);
    void designLaser(CSeededRandom& random, dsl::Description& sound);
    void designExplosion(CSeededRandom& random, dsl::Description& sound);
    void designPowerup(CSeededRandom& random, dsl::Description& sound);
    void designHit(CSeededRandom& random, dsl::Description& sound);
    void designJump(CSeededRandom& random, dsl::Description& sound);
    void designBlip(CSeededRandom& random, dsl::Description& sound);
    void designDrum(CSeededRandom& random, dsl::Description& sound);
};

} // namespace dsltool
