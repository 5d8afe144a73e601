/*
 * Renders a sound description to an output file, or reports in text how it sounds. Both commands
 * read the description, render it, pass on the renderer's messages and stop with EXIT_FILE_FAILED
 * if reading or rendering fails. The report measures the whole sound first, then uses the same
 * CRendering again for each generator on its own, so measurements are taken before the next
 * rendering starts. The clipping warning makes a rendering of its own from the description's bytes
 * and leaves the exit status alone.
 */
#include "tool/render_commands.h"

#include "description/binary_codec.h"
#include "files/rendering_file.h"
#include "text/diagnostics.h"
#include "text/text_writer.h"
#include "tool/command_support.h"
#include "tool/output_file.h"
#include "tool/rendering.h"
#include "tool/sound_report.h"
#include "tool/tool_commands.h"

#include <cmath>
#include <cstdio>

namespace dsltool {

namespace {

// The moments of a generator's audible part at which info gives the pitch heard.
constexpr int PITCH_POINTS = 5;

// Called before the result of the rendering is looked at, so the messages also reach the user when
// it failed.
void showRendererMessages(const char* command, const std::string& path, const CRendering& rendering, std::ostream& err)
{
    for (const std::string& message : rendering.getMessages()) {
        err << "dsltool " << command << ": " << escapeInvisible(displayName(path)) << ": " << message << "\n";
    }
}

} // namespace

int runRender(const Invocation& invocation)
{
    std::ostream& err = invocation.err;
    const std::string& path = invocation.inputs[0];
    // Without -o the output's name is derived from the input's, which standard input lacks.
    if (!invocation.hasOutput && path == STANDARD_STREAM) {
        return invocation.fail("standard input has no name to take the output's from: give -o OUT.wav (or -o -)");
    }
    const std::string output = invocation.hasOutput ? invocation.output : dsl::renderingNameFor(path);
    // Tested before anything is read or rendered, for derived names as well as given ones.
    if (replacesInput(path, output)) {
        return invocation.fail("the output " + output + " is the input itself: give -o another file");
    }
    InputDescription input;
    if (!readDescription("render", path, invocation.in, "nothing rendered", err, input)) {
        return EXIT_FILE_FAILED;
    }
    CRendering rendering;
    const bool rendered = rendering.renderWav(input.bytes);
    showRendererMessages("render", path, rendering, err);
    if (!rendered) {
        return EXIT_FILE_FAILED;
    }
    const int status = writeRenderingResult("render", output, rendering.getWav(), invocation.out, err);
    // Warns only once the output is written; a clipping rendering still counts as a success.
    if (status == EXIT_OK) {
        warnIfClipping("render", input.name, input.bytes, "try a lower amplitude", err);
    }
    return status;
}

namespace {

// Sample positions in milliseconds with one decimal, the same digits on every machine.
std::string milliseconds(int samples)
{
    return dsl::showMilliseconds(samples);
}

// Expects an audible part: both callers deal with a negative firstAudible before they come here.
std::string audibleSpan(const Levels& levels)
{
    return milliseconds(levels.firstAudible) + " to " + milliseconds(levels.lastAudible);
}

// What info says of one generator: its waveform and frequency, where it is audible on its
// own, and the pitch heard at a few moments of that span.
std::string describeGenerator(const dsl::Description& description, int index, CRendering& rendering)
{
    const dsl::GeneratorDescription& generator = description.generators[static_cast<std::size_t>(index)];
    std::string line = "  generator " + std::to_string(index) + " (";
    // Must come before the name lookup below, which uses the waveform as an index into
    // WAVEFORM_NAMES.
    if (!generator.hasValidWaveform()) {
        return line + "waveform " + std::to_string(generator.waveform) + "): silent, a waveform the renderer does not know\n";
    }
    line += dsl::WAVEFORM_NAMES[generator.waveform];
    if (generator.waveform != dsl::GeneratorDescription::NOISE) {
        line += ", " + std::to_string(generator.frequency) + " Hz";
        if (generator.useFrequencyEnvelope) {
            line += " times envelope " + std::to_string(generator.frequencyEnvelope);
        }
    }
    line += "): ";

    // The generator alone, as it sounds in the mix before the effects.
    dsl::Description alone = description;
    // lastGenerator is an index, so 0 leaves one generator. The envelopes stay in the copy because
    // the generator refers to them by number.
    alone.lastGenerator = 0;
    alone.generators = {};
    alone.generators[0] = generator;
    alone.effects = dsl::EffectsDescription{};
    // The renderer takes encoded bytes, so the changed description is encoded again for each
    // rendering.
    if (!rendering.renderSamples(dsl::encodeDescription(alone))) {
        return line + "cannot be rendered\n";
    }
    const Levels levels = measureLevels(rendering.getSamples());
    if (levels.firstAudible < 0) {
        return line + "silent\n";
    }
    line += "audible " + audibleSpan(levels);
    if (generator.waveform == dsl::GeneratorDescription::NOISE) {
        return line + "; noise, no pitch\n";
    }

    // Its pitch from a rendering at full amplitude without its amplitude envelope, which
    // leaves the phase alone and keeps every period measurable.
    alone.generators[0].amplitude = 255;
    alone.generators[0].useAmplitudeEnvelope = false;
    // The frequency envelope stays in force, so the pitch still moves as it does in the sound
    // itself.
    alone.generators[0].amplitudeEnvelope = 0;
    if (!rendering.renderSamples(dsl::encodeDescription(alone))) {
        // The audible span is already known, so the line ends there without pitches.
        return line + "\n";
    }
    const CPitchTrack pitch(rendering.getSamples());
    line += "; heard at";
    for (int point = 0; point < PITCH_POINTS; ++point) {
        // The points split the span evenly and include both ends: from 1000 to 9000 they fall at
        // 1000, 3000, 5000, 7000 and 9000. The span is the one measured at the generator's own
        // amplitude, not in the louder rendering. The product is formed in long long because a
        // long span times 4 could overflow an int.
        const int position = levels.firstAudible
            + static_cast<int>(static_cast<long long>(levels.lastAudible - levels.firstAudible) * point / (PITCH_POINTS - 1));
        const double hertz = pitch.frequencyAt(position);
        // A frequency of zero or less is shown as "no tone".
        line += std::string(point == 0 ? " " : ", ") + milliseconds(position) + ": "
            + (hertz > 0.0 ? std::to_string(std::lround(hertz)) + " Hz" : std::string("no tone"));
    }
    return line + "\n";
}

} // namespace

// Collects the whole report before printing, so a description that cannot be read or rendered puts
// nothing on standard output.
int runInfo(const Invocation& invocation)
{
    std::ostream& out = invocation.out;
    std::ostream& err = invocation.err;
    const std::string& path = invocation.inputs[0];
    InputDescription input;
    if (!readDescription("info", path, invocation.in, "nothing rendered", err, input)) {
        return EXIT_FILE_FAILED;
    }
    const std::vector<std::uint8_t>& bytes = input.bytes;
    CRendering rendering;
    const bool rendered = rendering.renderSamples(bytes);
    showRendererMessages("info", path, rendering, err);
    if (!rendered) {
        return EXIT_FILE_FAILED;
    }
    const Levels levels = measureLevels(rendering.getSamples());
    std::string report = escapeName(displayName(path)) + "\n";
    if (levels.firstAudible < 0) {
        report += "  audible part: none, the rendering is silent\n";
    } else {
        // Both ends are audible samples, hence the 1: from 100 to 199 is 100 samples.
        report += "  audible part: " + audibleSpan(levels) + " ("
            + milliseconds(levels.lastAudible - levels.firstAudible + 1) + ")\n";
    }
    // The text stays "silent" for a peak of 0, which has no logarithm.
    char decibels[32] = "silent";
    if (levels.peak > 0) {
        // A peak at full scale gives 0.0 dBFS and one at half of it -6.0.
        std::snprintf(decibels, sizeof decibels, "%.1f dBFS", 20.0 * std::log10(levels.peak / static_cast<double>(FULL_SCALE)));
    }
    report += std::string("  peak: ") + decibels + ", sample value " + std::to_string(levels.peak) + "\n";
    report += "  clipped samples: " + std::to_string(levels.clippedSamples) + " (at full scale, -32767 or 32767)\n";

    const dsl::DecodedDescription decoded = dsl::decodeDescription(bytes.data(), bytes.size());
    // Each call renders anew with the shared object; the levels of the whole sound are in the
    // report by now.
    for (int g = 0; g < decoded.description.generatorCount(); ++g) {
        report += describeGenerator(decoded.description, g, rendering);
    }
    out << report;
    // Flushed before the test, so that output which fails late still turns into a failing exit
    // status.
    out.flush();
    if (!out) {
        err << "dsltool info: cannot write to standard output\n";
        return EXIT_FILE_FAILED;
    }
    return EXIT_OK;
}

// Renders the bytes afresh, so the caller needs only the description and not its samples. The
// advice goes into the message as given, which lets each command suggest its own remedy.
void warnIfClipping(const char* command, const std::string& name, const std::vector<std::uint8_t>& bytes,
    const char* advice, std::ostream& err)
{
    CRendering rendering;
    // Without samples there is nothing to judge, so a failed rendering ends quietly here.
    if (!rendering.renderSamples(bytes)) {
        return;
    }
    const Levels levels = measureLevels(rendering.getSamples());
    // A single sample at full scale is enough for the warning.
    if (levels.clippedSamples > 0) {
        err << "dsltool " << command << ": " << escapeInvisible(name) << ": warning: the rendering clips: "
            << levels.clippedSamples << (levels.clippedSamples == 1 ? " sample" : " samples") << " at full scale ("
            << advice << ")\n";
    }
}

} // namespace dsltool
