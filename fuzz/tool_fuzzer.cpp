// libFuzzer target for dsltool's commands, run in-process as tests run them: the input's
// first byte picks a command and its settings, the rest is the file it reads on standard
// input (binary or text, as dsltool tells them apart; a text with errors must fail every
// command), and every output goes to standard output. Each output is checked against the renderer (the C interface) or the codecs:
//
// - dump: its text builds back into the bytes the codec writes for the input;
// - build: fails exactly for a binary input or a text the reader finds an error in, else
//   writes the reader's bytes;
// - render: the WAV file dsl_render_wav gives, with the renderer's messages;
// - info: the peak and the number of clipped samples of dsl_render's rendering;
// - mutate: the same waveforms, links, effects and zeros, and a clipping warning exactly
//   when the rendering of what it wrote clips;
// - new: a description that reads back the same, with the same warning rule.

#include "description/binary_codec.h"
#include "design/sound_designer.h"
#include "dslsynth.h"
#include "text/diagnostics.h"
#include "text/text_reader.h"
#include "tool/command_support.h"
#include "tool/tool_commands.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail(const char* what, const std::string& detail = std::string())
{
    std::fprintf(stderr, "tool_fuzzer: %s\n%s\n", what, detail.c_str());
    std::abort();
}

struct Run {
    int status;
    std::string out;
    std::string err;
};

Run runTool(const std::vector<std::string>& arguments, const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = dsltool::runDsltool(arguments, in, out, err);
    return {status, out.str(), err.str()};
}

void collect(void* context, const char* text)
{
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

struct Rendering {
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(DSL_SAMPLE_RATE);
    std::vector<unsigned char> wav = std::vector<unsigned char>(DSL_WAV_SIZE);
    std::vector<std::string> messages;
    int peak = 0;
    int clipped = 0;
};

dsl_renderer* renderer = nullptr;

// What the renderer makes of the bytes: the file, the samples, the messages, the levels.
const Rendering& render(const Bytes& bytes, bool wav)
{
    static Rendering result;
    result.messages.clear();
    if (dsl_render(renderer, bytes.data(), bytes.size(), result.samples.data(), collect, &result.messages) != 0
        || (wav && dsl_render_wav(renderer, bytes.data(), bytes.size(), result.wav.data(), nullptr, nullptr) != 0)) {
        fail("the renderer refused an input");
    }
    result.peak = 0;
    result.clipped = 0;
    for (const std::int16_t sample : result.samples) {
        const int magnitude = sample < 0 ? -sample : sample;
        result.peak = std::max(result.peak, magnitude);
        result.clipped += magnitude == 32767 ? 1 : 0;
    }
    return result;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The clipping warning of new and mutate, for an output written to standard output.
void checkClippingWarning(const char* command, const Run& run, const Bytes& written)
{
    if (run.err.empty()) {
        if (render(written, false).clipped > 0) {
            fail("no clipping warning for a rendering that clips");
        }
        return;
    }
    const int clipped = render(written, false).clipped;
    const std::string warning = ": warning: the rendering clips: " + std::to_string(clipped) + (clipped == 1 ? " sample" : " samples");
    if (contains(run.err, "warning: the rendering clips") != (clipped > 0) || (clipped > 0 && !contains(run.err, warning))
        || run.err.compare(0, std::string("dsltool ").size() + std::strlen(command), std::string("dsltool ") + command) != 0) {
        fail("the clipping warning disagrees with the rendering", run.err);
    }
}

// The bytes a text gives, as the reader reads it; false when it has errors.
bool readText(const std::string& text, Bytes& bytes)
{
    dsl::Description description;
    dsltool::CDiagnostics diagnostics("<stdin>");
    if (!dsltool::CTextReader().read(text, description, diagnostics)) {
        return false;
    }
    bytes = dsl::encodeDescription(description);
    return true;
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The bytes a command renders or works on for an input, by dsltool's rule for standard
// input; false for a text with errors.
bool renderedBytes(const std::string& input, Bytes& bytes)
{
    if (dsltool::formOf("-", input) == dsltool::DescriptionForm::BINARY) {
        bytes = bytesOf(input);
        return true;
    }
    return readText(input, bytes);
}

// The bytes a command works on, as renderedBytes gives them; for a text with errors
// (false), the command must have failed without output.
bool workedOn(const char* command, const Run& run, const std::string& input, Bytes& bytes)
{
    if (renderedBytes(input, bytes)) {
        return true;
    }
    if (run.status != 1 || !run.out.empty()) {
        fail((std::string(command) + " wrote something for a text with errors").c_str(), run.err);
    }
    return false;
}

void checkDump(const std::string& input)
{
    const Run dump = runTool({"dump", "-"}, input);
    Bytes expected;
    if (!workedOn("dump", dump, input, expected)) {
        return;
    }
    if (dump.status != 0) {
        fail("dump failed", dump.err);
    }
    const Run build = runTool({"build", "-", "-o", "-"}, dump.out);
    const dsl::Description description = dsl::decodeDescription(expected.data(), expected.size()).description;
    const bool warned = contains(dump.err, ": warning: ");
    if (!warned && (build.status != 0 || bytesOf(build.out) != dsl::encodeDescription(description))) {
        fail("a dump does not build back into its description", build.err);
    }
}

void checkBuild(const std::string& input)
{
    const Run build = runTool({"build", "-", "-o", "-"}, input);
    Bytes expected;
    if (dsltool::formOf("-", input) == dsltool::DescriptionForm::BINARY || !readText(input, expected)) {
        if (build.status != 1 || !build.out.empty()) {
            fail("build wrote a binary input or a text with errors", build.err);
        }
        return;
    }
    if (build.status != 0 || bytesOf(build.out) != expected) {
        fail("build wrote other bytes than the reader gives", build.err);
    }
}

void checkRender(const std::string& input)
{
    const Run run = runTool({"render", "-", "-o", "-"}, input);
    Bytes bytes;
    if (!workedOn("render", run, input, bytes)) {
        return;
    }
    const Rendering& expected = render(bytes, true);
    if (run.status != 0 || run.out != std::string(expected.wav.begin(), expected.wav.end())) {
        fail("render wrote another file than the renderer gives", run.err);
    }
    std::string messages;
    for (const std::string& each : expected.messages) {
        messages += "dsltool render: <stdin>: " + each + "\n";
    }
    if (!contains(run.err, messages)) {
        fail("render does not show the renderer's messages", run.err);
    }
}

void checkInfo(const std::string& input)
{
    const Run run = runTool({"info", "-"}, input);
    Bytes bytes;
    if (!workedOn("info", run, input, bytes)) {
        return;
    }
    const Rendering& expected = render(bytes, false);
    if (run.status != 0 || !contains(run.out, ", sample value " + std::to_string(expected.peak) + "\n")
        || !contains(run.out, "  clipped samples: " + std::to_string(expected.clipped) + " (")) {
        fail("info's levels disagree with the renderer's", run.out);
    }
}

void checkMutate(const std::string& input, const std::string& seed, const std::string& amount)
{
    const Run run = runTool({"mutate", "-", "--seed", seed, "--amount", amount, "-o", "-"}, input);
    Bytes original;
    if (!workedOn("mutate", run, input, original)) {
        return;
    }
    if (run.status != 0) {
        fail("mutate failed", run.err);
    }
    const dsl::Description before = dsl::decodeDescription(original.data(), original.size()).description;
    const Bytes written = bytesOf(run.out);
    const dsl::Description after = dsl::decodeDescription(written.data(), written.size()).description;
    bool kept = after.lastEnvelope == before.lastEnvelope && after.lastGenerator == before.lastGenerator
        && after.effects.echoOn == before.effects.echoOn && after.effects.filterOn == before.effects.filterOn
        && after.effects.shaperOn == before.effects.shaperOn;
    for (std::size_t e = 0; e < before.envelopes.size(); ++e) {
        for (std::size_t k = 0; k < before.envelopes[e].params.size(); ++k) {
            kept = kept && (before.envelopes[e].params[k] != 0 || after.envelopes[e].params[k] == 0);
        }
    }
    for (std::size_t g = 0; g < before.generators.size(); ++g) {
        const dsl::GeneratorDescription& was = before.generators[g];
        const dsl::GeneratorDescription& is = after.generators[g];
        kept = kept && is.waveform == was.waveform && is.useAmplitudeEnvelope == was.useAmplitudeEnvelope
            && is.amplitudeEnvelope == was.amplitudeEnvelope && is.useFrequencyEnvelope == was.useFrequencyEnvelope
            && is.frequencyEnvelope == was.frequencyEnvelope && (was.amplitude != 0 || is.amplitude == 0)
            && (was.frequency != 0 || is.frequency == 0);
    }
    if (!kept || dsl::encodeDescription(after) != written) {
        fail("mutate changed what it keeps", run.err);
    }
    checkClippingWarning("mutate", run, written);
}

void checkNew(const std::string& category, const std::string& seed)
{
    const Run run = runTool({"new", category, "--seed", seed, "-o", "-"}, "");
    const Bytes written = bytesOf(run.out);
    if (run.status != 0
        || dsl::encodeDescription(dsl::decodeDescription(written.data(), written.size()).description) != written) {
        fail("new wrote no description", run.err);
    }
    checkClippingWarning("new", run, written);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    renderer = dsl_renderer_new();
    if (renderer == nullptr) {
        fail("no renderer");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte: the command (low three bits) and a seed and amount for mutate and
    // new (the rest); info, which renders each generator twice more, has one value in 16.
    const unsigned choice = data[0];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string seed = std::to_string(choice * 2654435761u);
    const std::string amount = "0." + std::to_string(100 + (choice >> 3) * 28).substr(0, 3);
    const std::vector<std::string>& categories = dsltool::CSoundDesigner::categories();
    switch (choice & 7u) {
    case 0:
    case 1:
        checkDump(input);
        break;
    case 2:
        checkBuild(input);
        break;
    case 3:
        checkRender(input);
        break;
    case 4:
        checkMutate(input, seed, amount);
        break;
    case 5:
        checkNew(categories[(choice >> 3) % categories.size()], seed);
        break;
    case 6:
        checkBuild(input);
        break;
    default:
        if ((choice & 8u) != 0) {
            checkInfo(input);
        } else {
            checkRender(input);
        }
        break;
    }
    return 0;
}
