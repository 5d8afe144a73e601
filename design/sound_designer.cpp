#include "design/sound_designer.h"

#include "design/seeded_random.h"

#include <algorithm>
#include <array>

namespace dsltool {

namespace {

using EnvelopeParams = std::array<int, dsl::ENVELOPE_PARAM_COUNT>;

constexpr int NO_LINK = dsl::NO_LINK;

// Milliseconds as an amplitude-envelope duration byte (1/255 s), rounded to nearest.
int amplitudeBytes(int milliseconds)
{
    return std::clamp((milliseconds * 255 + 500) / 1000, 0, 255);
}

// Milliseconds of sound as a frequency-envelope duration byte: that envelope is read at
// half speed, so a byte lasts 2/255 s.
int frequencyBytes(int milliseconds)
{
    return std::clamp((milliseconds * 255 + 1000) / 2000, 0, 255);
}

// Rises from silence to peak over attack, holds, falls back to silence over decay.
EnvelopeParams strike(int attackMs, int holdMs, int decayMs, int peak)
{
    return {0, amplitudeBytes(attackMs), amplitudeBytes(holdMs), amplitudeBytes(decayMs), 0, 0, 0, peak, 0};
}

struct Sweep {
    EnvelopeParams envelope;
    int frequency; // the generator's frequency, which the envelope scales
};

// A heard pitch moving linearly from fromHz to toHz over milliseconds, starting at the
// first sample (the frequency envelope has no delay: the slope term i * f'(i) grows with
// the sample index, so a sweep that started late would start with a jump).
Sweep sweep(int fromHz, int toHz, int milliseconds)
{
    const int duration = frequencyBytes(milliseconds);
    if (toHz <= fromHz) {
        // f falls from fromHz (level 255) to (fromHz + toHz) / 2.
        const int endLevel = (255 * (fromHz + toHz) + fromHz) / (2 * fromHz);
        return {{0, 0, 0, duration, 255 - duration, 0, endLevel, 255, endLevel}, fromHz};
    }
    // f rises to (fromHz + toHz) / 2 (level 255) from fromHz.
    const int top = (fromHz + toHz + 1) / 2;
    const int startLevel = (255 * fromHz + top / 2) / top;
    return {{0, duration, 255 - duration, 0, 0, 0, startLevel, 255, 255}, top};
}

// A pitch that holds at lowHz and steps up to highHz after stepMs.
Sweep step(int lowHz, int highHz, int stepMs)
{
    const int delay = frequencyBytes(stepMs);
    return {{delay, 0, 255 - delay, 0, 0, 0, (255 * lowHz + highHz / 2) / highHz, 255, 255}, highHz};
}

// Stores value in the field, kept within the field's range.
void setField(dsl::Description& sound, dsl::Field field, int index, int value)
{
    const dsl::FieldInfo& info = dsl::fieldInfo(field);
    dsl::setFieldValue(sound, info, index, std::clamp(value, info.minimum, info.maximum));
}

void setEnvelope(dsl::Description& sound, int index, const EnvelopeParams& params)
{
    for (std::size_t i = 0; i < params.size(); ++i) {
        setField(sound, static_cast<dsl::Field>(static_cast<std::size_t>(dsl::Field::DELAY) + i), index, params[i]);
    }
}

void setGenerator(dsl::Description& sound, int index, int waveform, int amplitude, int frequency, int amplitudeEnvelope,
    int frequencyEnvelope)
{
    setField(sound, dsl::Field::WAVE, index, waveform);
    setField(sound, dsl::Field::AMPLITUDE, index, amplitude);
    setField(sound, dsl::Field::FREQUENCY, index, frequency);
    setField(sound, dsl::Field::AMP_ENV, index, amplitudeEnvelope);
    setField(sound, dsl::Field::FREQ_ENV, index, frequencyEnvelope);
}

void setEcho(dsl::Description& sound, int gain, int delay)
{
    setField(sound, dsl::Field::ECHO_ON, 0, 1);
    setField(sound, dsl::Field::ECHO_GAIN, 0, gain);
    setField(sound, dsl::Field::ECHO_DELAY, 0, delay);
}

void setFilter(dsl::Description& sound, int frequency, int resonance)
{
    setField(sound, dsl::Field::FILTER_ON, 0, 1);
    setField(sound, dsl::Field::FILTER_FREQUENCY, 0, frequency);
    setField(sound, dsl::Field::FILTER_RESONANCE, 0, resonance);
}

void setShaper(dsl::Description& sound, int threshold, int level)
{
    setField(sound, dsl::Field::SHAPER_ON, 0, 1);
    setField(sound, dsl::Field::SHAPER_THRESHOLD, 0, threshold);
    setField(sound, dsl::Field::SHAPER_LEVEL, 0, level);
}

// The description holds envelopes 0..lastEnvelope and generators 0..lastGenerator.
void setCounts(dsl::Description& sound, int lastEnvelope, int lastGenerator)
{
    sound.lastEnvelope = lastEnvelope;
    sound.lastGenerator = lastGenerator;
}

// The amplitude that leaves room for a feedback echo of the given gain to pile up on
// overlapping repeats: amplitude / (1 - gain/255) stays at the original amplitude.
int roomForEcho(int amplitude, int gain)
{
    return amplitude * (255 - gain) / 255;
}

// One of the waveforms, drawn with the given weights (sine, square, sawtooth).
int pickWaveform(CSeededRandom& random, int sineWeight, int squareWeight, int sawtoothWeight)
{
    const int draw = random.between(0, sineWeight + squareWeight + sawtoothWeight - 1);
    if (draw < sineWeight) {
        return dsl::GeneratorDescription::SINE;
    }
    return draw < sineWeight + squareWeight ? dsl::GeneratorDescription::SQUARE : dsl::GeneratorDescription::SAWTOOTH;
}

// Square and sawtooth waves carry more power than a sine of the same peak; these keep
// the categories' loudness comparable.
int loudness(int waveform, int sineAmplitude)
{
    if (waveform == dsl::GeneratorDescription::SQUARE) {
        return sineAmplitude * 3 / 4;
    }
    return waveform == dsl::GeneratorDescription::SAWTOOTH ? sineAmplitude * 9 / 10 : sineAmplitude;
}

} // namespace

const std::vector<std::string>& CSoundDesigner::categories()
{
    static const std::vector<std::string> names = {"pickup", "laser", "explosion", "powerup", "hit", "jump", "blip", "drum"};
    return names;
}

bool CSoundDesigner::design(const std::string& category, std::uint64_t seed, dsl::Description& sound)
{
    sound = dsl::Description{};
    CSeededRandom random(seed);
    if (category == "pickup") {
        designPickup(random, sound);
    } else if (category == "laser") {
        designLaser(random, sound);
    } else if (category == "explosion") {
        designExplosion(random, sound);
    } else if (category == "powerup") {
        designPowerup(random, sound);
    } else if (category == "hit") {
        designHit(random, sound);
    } else if (category == "jump") {
        designJump(random, sound);
    } else if (category == "blip") {
        designBlip(random, sound);
    } else if (category == "drum") {
        designDrum(random, sound);
    } else {
        return false;
    }
    return true;
}

// A coin: a bright square note that jumps up a fourth, fifth or octave and rings out.
void CSoundDesigner::designPickup(CSeededRandom& random, dsl::Description& sound)
{
    static const int ratios[4][2] = {{4, 3}, {3, 2}, {2, 1}, {5, 4}};
    const int low = random.between(700, 1300);
    const int which = random.between(0, 3);
    const int high = low * ratios[which][0] / ratios[which][1];
    const int stepMs = random.between(40, 90);
    int amplitude = random.between(150, 190);
    const int ringMs = random.between(30, 80);
    const int fadeMs = random.between(100, 260);
    setEnvelope(sound, 0, strike(0, stepMs + ringMs, fadeMs, 255));
    const Sweep notes = step(low, high, stepMs);
    setEnvelope(sound, 1, notes.envelope);
    if (random.chance(1, 2)) {
        const int gain = random.between(50, 100);
        const int echoMs = random.between(60, 120);
        setEcho(sound, gain, amplitudeBytes(echoMs));
        amplitude = roomForEcho(amplitude, gain);
    }
    setGenerator(sound, 0, dsl::GeneratorDescription::SQUARE, amplitude, notes.frequency, 0, 1);
    setCounts(sound, 1, 0);
}

// A zap: a fast fall from a high pitch to a low one.
void CSoundDesigner::designLaser(CSeededRandom& random, dsl::Description& sound)
{
    const int waveform = pickWaveform(random, 1, 2, 1);
    const int from = random.between(900, 2500);
    const int to = random.between(100, from / 4);
    const int lengthMs = random.between(120, 320);
    const int holdPercent = random.between(10, 40);
    const int holdMs = lengthMs * holdPercent / 100;
    const int peak = random.between(200, 235);
    int amplitude = loudness(waveform, peak);
    setEnvelope(sound, 0, strike(0, holdMs, lengthMs - holdMs, 255));
    const Sweep fall = sweep(from, to, lengthMs);
    setEnvelope(sound, 1, fall.envelope);
    if (random.chance(1, 3)) {
        const int gain = random.between(40, 100);
        const int echoMs = random.between(lengthMs / 2, lengthMs);
        setEcho(sound, gain, amplitudeBytes(echoMs));
        amplitude = roomForEcho(amplitude, gain);
    }
    setGenerator(sound, 0, waveform, amplitude, fall.frequency, 0, 1);
    setCounts(sound, 1, 0);
}

// Low-passed noise with a long decay and a rumble underneath.
void CSoundDesigner::designExplosion(CSeededRandom& random, dsl::Description& sound)
{
    const int decayMs = random.between(450, 850);
    const int attackMs = random.between(0, 8);
    const int holdMs = random.between(30, 120);
    setEnvelope(sound, 0, strike(attackMs, holdMs, decayMs, 255));
    const int rumble = random.between(40, 70);
    const int rumbleHoldMs = random.between(20, 60);
    int rumbleAmplitude = random.between(40, 70);
    setEnvelope(sound, 1, strike(0, rumbleHoldMs, decayMs * 2 / 3, 255));
    const int cutoff = random.between(150, 600);
    const int resonance = random.between(140, 215);
    setFilter(sound, cutoff, resonance);
    // Filtered noise peaks at about three quarters of the noise's own peak at the lowest
    // resonance, so this leaves headroom for the rumble.
    int noiseAmplitude = 190;
    if (random.chance(1, 2)) {
        const int gain = random.between(50, 110);
        const int echoMs = random.between(40, 110);
        setEcho(sound, gain, amplitudeBytes(echoMs));
        noiseAmplitude = roomForEcho(noiseAmplitude, gain) + 40;
        rumbleAmplitude = roomForEcho(rumbleAmplitude, gain);
    }
    setGenerator(sound, 0, dsl::GeneratorDescription::NOISE, noiseAmplitude, 0, 0, NO_LINK);
    setGenerator(sound, 1, dsl::GeneratorDescription::SINE, rumbleAmplitude, rumble, 1, NO_LINK);
    setCounts(sound, 1, 1);
}

// A rising square sweep, repeated by an echo so that it shimmers upwards.
void CSoundDesigner::designPowerup(CSeededRandom& random, dsl::Description& sound)
{
    const int from = random.between(200, 500);
    const int ratio = random.between(30, 45);
    const int to = std::min(from * ratio / 10, 2400);
    const int lengthMs = random.between(250, 500);
    const int releaseMs = random.between(40, 90);
    const int attackMs = random.between(4, 12);
    setEnvelope(sound, 0, strike(attackMs, lengthMs - releaseMs - attackMs, releaseMs, 255));
    const Sweep rise = sweep(from, to, lengthMs);
    setEnvelope(sound, 1, rise.envelope);
    const int gain = random.between(70, 130);
    const int echoMs = random.between(45, 100);
    setEcho(sound, gain, amplitudeBytes(echoMs));
    const int peak = random.between(150, 180);
    const int amplitude = roomForEcho(peak, gain);
    if (random.chance(1, 2)) {
        // An octave above, quieter, for a brighter shine.
        setGenerator(sound, 0, dsl::GeneratorDescription::SQUARE, amplitude * 3 / 4, rise.frequency, 0, 1);
        setGenerator(sound, 1, dsl::GeneratorDescription::SINE, amplitude / 4, rise.frequency * 2, 0, 1);
        setCounts(sound, 1, 1);
    } else {
        setGenerator(sound, 0, dsl::GeneratorDescription::SQUARE, amplitude, rise.frequency, 0, 1);
        setCounts(sound, 1, 0);
    }
}

// A thud: a burst of noise over a short falling tone, sometimes crunched by the shaper.
void CSoundDesigner::designHit(CSeededRandom& random, dsl::Description& sound)
{
    const int lengthMs = random.between(90, 200);
    const int burstMs = random.between(5, 20);
    const int noiseAmplitude = random.between(120, 150);
    setEnvelope(sound, 0, strike(0, burstMs, lengthMs, 255));
    setGenerator(sound, 0, dsl::GeneratorDescription::NOISE, noiseAmplitude, 0, 0, NO_LINK);
    const int toneMs = random.between(80, 160);
    const int toneHoldMs = random.between(5, 15);
    setEnvelope(sound, 1, strike(0, toneHoldMs, toneMs, 255));
    const int from = random.between(250, 500);
    const int to = random.between(60, 120);
    const Sweep fall = sweep(from, to, toneMs + toneHoldMs);
    setEnvelope(sound, 2, fall.envelope);
    const int waveform = pickWaveform(random, 1, 2, 1);
    const int toneAmplitude = random.between(60, 90);
    setGenerator(sound, 1, waveform, toneAmplitude, fall.frequency, 1, 2);
    if (random.chance(1, 2)) {
        // A level above the threshold pushes the loud part up: distortion, never past full scale.
        const int threshold = random.between(60, 140);
        const int lift = random.between(40, 90);
        setShaper(sound, threshold, std::min(threshold + lift, 250));
    }
    setCounts(sound, 2, 1);
}

// A short rising square chirp.
void CSoundDesigner::designJump(CSeededRandom& random, dsl::Description& sound)
{
    const int waveform = pickWaveform(random, 1, 3, 0);
    const int from = random.between(150, 350);
    const int ratio = random.between(20, 32);
    const int to = from * ratio / 10;
    const int lengthMs = random.between(150, 280);
    const int holdPercent = random.between(20, 40);
    const int holdMs = lengthMs * holdPercent / 100;
    const int attackMs = random.between(0, 6);
    setEnvelope(sound, 0, strike(attackMs, holdMs, lengthMs - holdMs - attackMs, 255));
    const Sweep rise = sweep(from, to, lengthMs);
    setEnvelope(sound, 1, rise.envelope);
    const int peak = random.between(200, 235);
    setGenerator(sound, 0, waveform, loudness(waveform, peak), rise.frequency, 0, 1);
    setCounts(sound, 1, 0);
}

// A very short steady beep, as a menu makes when something is selected.
void CSoundDesigner::designBlip(CSeededRandom& random, dsl::Description& sound)
{
    const int waveform = pickWaveform(random, 1, 2, 0);
    const int attackMs = random.between(0, 4);
    const int holdMs = random.between(10, 30);
    const int fadeMs = random.between(20, 70);
    setEnvelope(sound, 0, strike(attackMs, holdMs, fadeMs, 255));
    const int peak = random.between(200, 235);
    const int frequency = random.between(500, 1600);
    setGenerator(sound, 0, waveform, loudness(waveform, peak), frequency, 0, NO_LINK);
    setCounts(sound, 0, 0);
}

// A kick, a snare or a tom.
void CSoundDesigner::designDrum(CSeededRandom& random, dsl::Description& sound)
{
    const int kind = random.between(0, 2);
    if (kind == 1) {
        // Snare: noise for the wires over a short tone for the shell.
        const int rattleMs = random.between(120, 220);
        const int burstMs = random.between(5, 15);
        const int noiseAmplitude = random.between(130, 165);
        setEnvelope(sound, 0, strike(0, burstMs, rattleMs, 255));
        setGenerator(sound, 0, dsl::GeneratorDescription::NOISE, noiseAmplitude, 0, 0, NO_LINK);
        const int toneMs = random.between(50, 100);
        const int toneHoldMs = random.between(3, 10);
        setEnvelope(sound, 1, strike(0, toneHoldMs, toneMs, 255));
        const int shell = random.between(160, 240);
        const Sweep fall = sweep(shell, shell * 3 / 4, toneMs + toneHoldMs);
        setEnvelope(sound, 2, fall.envelope);
        const int toneAmplitude = random.between(70, 85);
        setGenerator(sound, 1, dsl::GeneratorDescription::SINE, toneAmplitude, fall.frequency, 1, 2);
        setCounts(sound, 2, 1);
        return;
    }
    // Kick or tom: a sine whose pitch falls through the body, with a click of noise on top.
    const bool kick = kind == 0;
    const int from = kick ? random.between(120, 180) : random.between(150, 260);
    const int to = kick ? random.between(40, 60) : from * random.between(55, 70) / 100;
    const int bodyMs = kick ? random.between(150, 260) : random.between(200, 350);
    const int holdMs = random.between(5, 20);
    setEnvelope(sound, 0, strike(0, holdMs, bodyMs - holdMs, 255));
    const Sweep fall = sweep(from, to, bodyMs);
    setEnvelope(sound, 1, fall.envelope);
    const int bodyAmplitude = random.between(185, 200);
    setGenerator(sound, 0, dsl::GeneratorDescription::SINE, bodyAmplitude, fall.frequency, 0, 1);
    const int clickMs = random.between(5, 15);
    const int clickAmplitude = random.between(30, 45);
    setEnvelope(sound, 2, strike(0, 0, clickMs, 255));
    setGenerator(sound, 1, dsl::GeneratorDescription::NOISE, clickAmplitude, 0, 2, NO_LINK);
    setCounts(sound, 2, 1);
}

} // namespace dsltool
