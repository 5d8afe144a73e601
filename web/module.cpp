// The functions the WebAssembly module exports to JavaScript (web/api.js wraps them).
//
// Each one is the project's own code run as its programs run it: a rendering is what
// dslrender writes for a file of those bytes (through the C interface, dslsynth.h); the
// text form and its messages are what dsltool dump and build give; new and mutate run
// dsltool's own commands. Nothing here knows the byte layout or the synthesis: the
// editor's fields go in and out through the binary codec, and the curves it draws are
// built by CEnvelope.
//
// Results are kept in the module until the next call of the same kind; JavaScript
// copies them out at once. A file name given to dump or build is only a name that
// their texts and messages show; no file of that name is read.

#include "app/batch.h"
#include "description/binary_codec.h"
#include "description/description.h"
#include "dsp/dsp.h"
#include "dslsynth.h"
#include "design/sound_designer.h"
#include "synth/envelope.h"
#include "synth/oscillator_kernel.h"
#include "text/diagnostics.h"
#include "text/text_reader.h"
#include "tool/description_commands.h"
#include "tool/tool_commands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define DSLWEB_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define DSLWEB_EXPORT extern "C"
#endif

namespace {

// What dsltool reads from standard input and writes to standard output.
constexpr const char* STANDARD_STREAM = "-";

// The editor's view of a description: one whole number per field, in this order. A link
// to no envelope is -1. The counts are 1..8; version is what was read (encoding writes 2).
enum FieldSlot : int {
    FIELD_VERSION,
    FIELD_ENVELOPE_COUNT,
    FIELD_GENERATOR_COUNT,
    FIELD_ECHO_ON,
    FIELD_ECHO_GAIN,
    FIELD_ECHO_DELAY,
    FIELD_FILTER_ON,
    FIELD_FILTER_FREQUENCY,
    FIELD_FILTER_RESONANCE,
    FIELD_SHAPER_ON,
    FIELD_SHAPER_THRESHOLD,
    FIELD_SHAPER_LEVEL,
    FIELD_ENVELOPES, // MAX_ENVELOPES x ENVELOPE_PARAM_COUNT, indexed like EnvelopeDescription::params
    FIELD_GENERATORS = FIELD_ENVELOPES + dsl::MAX_ENVELOPES * dsl::ENVELOPE_PARAM_COUNT,
    FIELD_COUNT = FIELD_GENERATORS + dsl::MAX_GENERATORS * 5, // GENERATOR_SLOT_COUNT each
};
// Within a generator's slots.
enum GeneratorSlot : int {
    GENERATOR_WAVE,
    GENERATOR_AMPLITUDE,
    GENERATOR_FREQUENCY,
    GENERATOR_AMP_ENV,
    GENERATOR_FREQ_ENV,
    GENERATOR_SLOT_COUNT
};
static_assert(FIELD_COUNT == FIELD_GENERATORS + dsl::MAX_GENERATORS * GENERATOR_SLOT_COUNT, "the generators' slots");

constexpr int NO_LINK = -1;
constexpr int LINK_MAX = 15;     // a nibble of the description
constexpr int WAVEFORM_MAX = 15; // 4..15 are read and silent
constexpr int BYTE_MAX = 255;
constexpr int FREQUENCY_MAX = 65535;

// The pitch and level curves: one point every PITCH_STRIDE samples, each the frequency
// heard over the stretch up to the next point.
constexpr int PITCH_STRIDE = 50;
constexpr int PITCH_POINTS = (dsl::SAMPLE_RATE - 1) / PITCH_STRIDE;

// What the module keeps between calls. The renderer (about 3 MB with its buffers) is made
// once. The envelopes draw the curves of the description last inspected.
struct ModuleState {
    std::unique_ptr<dsl_renderer, void (*)(dsl_renderer*)> renderer{dsl_renderer_new(), dsl_renderer_free};
    std::array<dsl::CEnvelope, dsl::MAX_ENVELOPES> envelopes;
    std::vector<unsigned char> wav = std::vector<unsigned char>(DSL_WAV_SIZE);
    std::string messages; // one per line, each ending in a newline
    std::string text;
    std::string bytes;
    std::vector<std::int32_t> fields = std::vector<std::int32_t>(FIELD_COUNT);
    std::vector<float> pitch = std::vector<float>(dsl::MAX_GENERATORS * PITCH_POINTS);
    std::vector<float> level = std::vector<float>(dsl::MAX_GENERATORS * PITCH_POINTS);
};

ModuleState& state()
{
    static ModuleState instance;
    return instance;
}

void collectMessage(void* context, const char* text)
{
    std::string& messages = *static_cast<std::string*>(context);
    messages += text;
    messages += '\n';
}

// A file's own name, without folders, as the editor passes it on.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Runs dsltool with the arguments and input as its standard input; its standard output
// goes to state().text and its standard error to state().messages. Returns its exit status.
int runTool(const std::vector<std::string>& arguments, const std::string& input = std::string())
{
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = dsltool::runDsltool(arguments, in, out, err);
    state().text = out.str();
    state().messages = err.str();
    return status;
}

void setBytes(const std::vector<std::uint8_t>& bytes)
{
    state().bytes.assign(bytes.begin(), bytes.end());
}

int envelopeLink(bool use, std::uint8_t index)
{
    return use ? index : NO_LINK;
}

// Fills state().pitch and state().level for each generator of the description from the
// envelopes built for it: the frequency heard and the level reached at each point, NaN
// where no pitch is heard.
void tracePitch(const dsl::Description& description)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int g = 0; g < dsl::MAX_GENERATORS; ++g) {
        const dsl::GeneratorDescription& generator = description.generators[static_cast<std::size_t>(g)];
        float* pitch = state().pitch.data() + g * PITCH_POINTS;
        float* level = state().level.data() + g * PITCH_POINTS;
        const bool sounds = g < description.generatorCount() && generator.hasValidWaveform();
        const bool pitched = sounds && generator.waveform != dsl::GeneratorDescription::NOISE;
        // Every index a generator can name past the eighth reads as silence, as the
        // renderer reads it.
        auto curve = [](bool use, int index) -> const float* {
            return use && index < dsl::MAX_ENVELOPES ? state().envelopes[static_cast<std::size_t>(index)].getBuffer() : nullptr;
        };
        const float* frequencyCurve = curve(generator.useFrequencyEnvelope, generator.frequencyEnvelope);
        const float* amplitudeCurve = curve(generator.useAmplitudeEnvelope, generator.amplitudeEnvelope);
        const bool silentFrequency = generator.useFrequencyEnvelope && frequencyCurve == nullptr;
        const bool silentAmplitude = generator.useAmplitudeEnvelope && amplitudeCurve == nullptr;
        // The oscillators recompute each phase from the sample index as 2 pi f(i) i / rate,
        // so the pitch heard is the rate of change of f(i) i, not f(i) itself.
        auto cycles = [&generator, frequencyCurve](int i) {
            return static_cast<double>(dsl::frequencyAt(i, generator.frequency, frequencyCurve)) * i / dsl::SAMPLE_RATE;
        };
        for (int k = 0; k < PITCH_POINTS; ++k) {
            const int i = k * PITCH_STRIDE;
            const double heard = (cycles(i + PITCH_STRIDE) - cycles(i)) * dsl::SAMPLE_RATE / PITCH_STRIDE;
            const double envelopeLevel = amplitudeCurve != nullptr ? static_cast<double>(amplitudeCurve[i]) : 1.0;
            const double reached = sounds && !silentAmplitude && !silentFrequency
                ? static_cast<double>(generator.amplitude) / BYTE_MAX * envelopeLevel
                : 0.0;
            pitch[k] = pitched && !silentFrequency ? static_cast<float>(std::fabs(heard)) : nan;
            level[k] = static_cast<float>(reached);
        }
    }
}

bool inRange(std::int32_t value, std::int32_t minimum, std::int32_t maximum)
{
    return value >= minimum && value <= maximum;
}

} // namespace

// Renders data as dslrender renders a file of those bytes (at most the first
// INPUT_BUFFER_SIZE of them are read) into the WAV file it writes, at dslweb_wav().
// Returns 1, or 0 when the renderer could not be made.
DSLWEB_EXPORT int dslweb_render(const unsigned char* data, std::size_t size)
{
    ModuleState& module = state();
    module.messages.clear();
    const std::size_t read = std::min(size, static_cast<std::size_t>(dsl::INPUT_BUFFER_SIZE));
    return dsl_render_wav(module.renderer.get(), data, read, module.wav.data(), collectMessage, &module.messages) == 0 ? 1 : 0;
}

// The WAV file of the last rendering: DSL_WAV_SIZE bytes, the samples little-endian from
// byte 44 on, as WebAssembly's memory holds 16-bit values.
DSLWEB_EXPORT const unsigned char* dslweb_wav()
{
    return state().wav.data();
}

// The messages of the last call, one per line: the renderer's (without "Read it: "),
// or what dsltool printed on its standard error.
DSLWEB_EXPORT const char* dslweb_messages()
{
    return state().messages.c_str();
}

// In bytes: a message may quote a text's NUL.
DSLWEB_EXPORT std::size_t dslweb_messages_size()
{
    return state().messages.size();
}

DSLWEB_EXPORT const char* dslweb_text()
{
    return state().text.c_str();
}

DSLWEB_EXPORT std::size_t dslweb_text_size()
{
    return state().text.size();
}

DSLWEB_EXPORT const unsigned char* dslweb_bytes()
{
    return reinterpret_cast<const unsigned char*>(state().bytes.data());
}

DSLWEB_EXPORT std::size_t dslweb_bytes_size()
{
    return state().bytes.size();
}

// The text `dsltool dump NAME` prints for a file NAME holding data, into dslweb_text(),
// its warnings into dslweb_messages(). NAME is only a name: "-" is no standard input
// here. Returns dsltool's exit status, or -1 for a name with a folder in it.
DSLWEB_EXPORT int dslweb_dump(const unsigned char* data, std::size_t size, const char* name)
{
    const std::string fileName = name != nullptr ? name : "";
    if (!isPlainName(fileName)) {
        return -1;
    }
    std::ostringstream out;
    std::ostringstream err;
    dsltool::InputDescription input;
    input.name = fileName;
    input.contents.assign(reinterpret_cast<const char*>(data), size);
    const int status = dsltool::takeDescription("dump", fileName, "nothing printed", err, input)
        ? dsltool::dumpDescription(input, out, err)
        : dsltool::EXIT_FILE_FAILED;
    state().text = out.str();
    state().messages = err.str();
    return status;
}

// Reads size bytes of text as `dsltool build NAME` reads a file NAME holding them. On success the
// description is in dslweb_bytes(). dslweb_messages() holds build's errors and warnings
// in the order it prints them, one per line as "error|warning TAB line TAB message"
// (line 0 for the file as a whole). Returns 1 when there was no error, else 0.
DSLWEB_EXPORT int dslweb_build(const char* text, std::size_t size, const char* name)
{
    ModuleState& module = state();
    module.bytes.clear();
    module.messages.clear();
    dsltool::CDiagnostics diagnostics(name != nullptr ? name : "");
    dsl::Description description;
    const bool good = dsltool::CTextReader().read(text != nullptr ? std::string(text, size) : std::string(), description, diagnostics);
    // In line order, messages about the whole file first, as CDiagnostics::format() prints them.
    std::vector<dsltool::CDiagnostics::Message> sorted = diagnostics.getMessages();
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const dsltool::CDiagnostics::Message& a, const dsltool::CDiagnostics::Message& b) { return a.line < b.line; });
    for (const dsltool::CDiagnostics::Message& each : sorted) {
        std::string line = diagnostics.format(each);
        line.pop_back(); // its newline
        module.messages += std::string(each.severity == dsltool::CDiagnostics::Severity::ERROR ? "error" : "warning")
            + "\t" + std::to_string(each.line) + "\t" + line + "\n";
    }
    if (!good) {
        return 0;
    }
    setBytes(dsl::encodeDescription(description));
    return 1;
}

// The bytes `dsltool new CATEGORY --seed SEED` writes, into dslweb_bytes(). Returns
// dsltool's exit status; its messages (usage, or a warning) are in dslweb_messages().
DSLWEB_EXPORT int dslweb_new(const char* category, const char* seed)
{
    const int status = runTool({"new", "--seed", seed, "-o", STANDARD_STREAM, "--", category});
    state().bytes = status == dsltool::EXIT_OK ? state().text : std::string();
    return status;
}

// The bytes `dsltool mutate FILE --seed SEED --amount AMOUNT` writes for a file holding
// data (an empty amount leaves dsltool's default), into dslweb_bytes(). Returns
// dsltool's exit status; its messages (usage, or a warning) are in dslweb_messages().
DSLWEB_EXPORT int dslweb_mutate(const unsigned char* data, std::size_t size, const char* seed, const char* amount)
{
    std::vector<std::string> arguments = {"mutate", "--seed", seed, "-o", STANDARD_STREAM};
    if (amount != nullptr && amount[0] != '\0') {
        arguments.insert(arguments.end(), {"--amount", amount});
    }
    arguments.insert(arguments.end(), {"--", STANDARD_STREAM});
    const int status = runTool(arguments, std::string(reinterpret_cast<const char*>(data), size));
    state().bytes = status == dsltool::EXIT_OK ? state().text : std::string();
    return status;
}

// The categories of `dsltool new`, one per line, in the order its help lists them.
DSLWEB_EXPORT const char* dslweb_categories()
{
    std::string& names = state().text;
    names.clear();
    for (const std::string& each : dsltool::CSoundDesigner::categories()) {
        names += each + "\n";
    }
    return names.c_str();
}

// Reads data as the renderer reads it (the first INPUT_BUFFER_SIZE bytes) into the
// fields (FIELD_COUNT whole numbers), the envelope curves (dslweb_envelope) and the
// pitch and level curves (dslweb_pitch, dslweb_level). Returns the fields.
DSLWEB_EXPORT const std::int32_t* dslweb_inspect(const unsigned char* data, std::size_t size)
{
    ModuleState& module = state();
    const dsl::Description description =
        dsl::decodeDescription(data, std::min(size, static_cast<std::size_t>(dsl::INPUT_BUFFER_SIZE))).description;

    std::int32_t* fields = module.fields.data();
    fields[FIELD_VERSION] = description.version;
    fields[FIELD_ENVELOPE_COUNT] = description.envelopeCount();
    fields[FIELD_GENERATOR_COUNT] = description.generatorCount();
    const dsl::EffectsDescription& effects = description.effects;
    fields[FIELD_ECHO_ON] = effects.echoOn ? 1 : 0;
    fields[FIELD_ECHO_GAIN] = effects.echoGain;
    fields[FIELD_ECHO_DELAY] = effects.echoDelay;
    fields[FIELD_FILTER_ON] = effects.filterOn ? 1 : 0;
    fields[FIELD_FILTER_FREQUENCY] = effects.filterFrequency;
    fields[FIELD_FILTER_RESONANCE] = effects.filterResonance;
    fields[FIELD_SHAPER_ON] = effects.shaperOn ? 1 : 0;
    fields[FIELD_SHAPER_THRESHOLD] = effects.shaperThreshold;
    fields[FIELD_SHAPER_LEVEL] = effects.shaperLevel;
    for (int e = 0; e < dsl::MAX_ENVELOPES; ++e) {
        // Those past the description's own read as silence, as the renderer reads them.
        dsl::CEnvelope& envelope = module.envelopes[static_cast<std::size_t>(e)];
        envelope.reset();
        if (e < description.envelopeCount()) {
            envelope.params = description.envelopes[static_cast<std::size_t>(e)].params;
        }
        envelope.build();
        std::copy(envelope.params.begin(), envelope.params.end(), fields + FIELD_ENVELOPES + e * dsl::ENVELOPE_PARAM_COUNT);
    }
    for (int g = 0; g < dsl::MAX_GENERATORS; ++g) {
        const dsl::GeneratorDescription& generator = description.generators[static_cast<std::size_t>(g)];
        std::int32_t* slots = fields + FIELD_GENERATORS + g * GENERATOR_SLOT_COUNT;
        slots[GENERATOR_WAVE] = generator.waveform;
        slots[GENERATOR_AMPLITUDE] = generator.amplitude;
        slots[GENERATOR_FREQUENCY] = generator.frequency;
        slots[GENERATOR_AMP_ENV] = envelopeLink(generator.useAmplitudeEnvelope, generator.amplitudeEnvelope);
        slots[GENERATOR_FREQ_ENV] = envelopeLink(generator.useFrequencyEnvelope, generator.frequencyEnvelope);
    }
    tracePitch(description);
    return fields;
}

// The curve (SAMPLE_RATE values, 0..1) of an envelope of the last inspection.
DSLWEB_EXPORT const float* dslweb_envelope(int index)
{
    return inRange(index, 0, dsl::MAX_ENVELOPES - 1) ? state().envelopes[static_cast<std::size_t>(index)].getBuffer() : nullptr;
}

// PITCH_POINTS values per generator, generator after generator, one every dslweb_pitch_stride() samples.
DSLWEB_EXPORT const float* dslweb_pitch()
{
    return state().pitch.data();
}

DSLWEB_EXPORT const float* dslweb_level()
{
    return state().level.data();
}

DSLWEB_EXPORT int dslweb_pitch_stride()
{
    return PITCH_STRIDE;
}

DSLWEB_EXPORT int dslweb_pitch_points()
{
    return PITCH_POINTS;
}

// Writes the fields (FIELD_COUNT whole numbers, as dslweb_inspect gives them) as the
// project's writer writes a description, into dslweb_bytes(). Returns 1, or 0 with the slot
// of the first value out of its range in dslweb_messages().
DSLWEB_EXPORT int dslweb_encode(const std::int32_t* fields)
{
    ModuleState& module = state();
    module.bytes.clear();
    module.messages.clear();
    struct Range {
        int first;
        int count;
        std::int32_t minimum;
        std::int32_t maximum;
    };
    std::vector<Range> ranges = {{FIELD_ENVELOPE_COUNT, 2, 1, dsl::MAX_ENVELOPES}, {FIELD_ECHO_ON, 1, 0, 1},
        {FIELD_ECHO_GAIN, 2, 0, BYTE_MAX}, {FIELD_FILTER_ON, 1, 0, 1}, {FIELD_FILTER_FREQUENCY, 1, 0, FREQUENCY_MAX},
        {FIELD_FILTER_RESONANCE, 1, 0, BYTE_MAX}, {FIELD_SHAPER_ON, 1, 0, 1}, {FIELD_SHAPER_THRESHOLD, 2, 0, BYTE_MAX},
        {FIELD_ENVELOPES, dsl::MAX_ENVELOPES * dsl::ENVELOPE_PARAM_COUNT, 0, BYTE_MAX}};
    for (int g = 0; g < dsl::MAX_GENERATORS; ++g) {
        const int first = FIELD_GENERATORS + g * GENERATOR_SLOT_COUNT;
        ranges.push_back({first + GENERATOR_WAVE, 1, 0, WAVEFORM_MAX});
        ranges.push_back({first + GENERATOR_AMPLITUDE, 1, 0, BYTE_MAX});
        ranges.push_back({first + GENERATOR_FREQUENCY, 1, 0, FREQUENCY_MAX});
        ranges.push_back({first + GENERATOR_AMP_ENV, 2, NO_LINK, LINK_MAX});
    }
    for (const Range& range : ranges) {
        for (int slot = range.first; slot < range.first + range.count; ++slot) {
            if (!inRange(fields[slot], range.minimum, range.maximum)) {
                module.messages = "field " + std::to_string(slot) + ": " + std::to_string(fields[slot])
                    + " is out of range (" + std::to_string(range.minimum) + " to " + std::to_string(range.maximum) + ")\n";
                return 0;
            }
        }
    }
    dsl::Description description;
    description.lastEnvelope = fields[FIELD_ENVELOPE_COUNT] - 1;
    description.lastGenerator = fields[FIELD_GENERATOR_COUNT] - 1;
    dsl::EffectsDescription& effects = description.effects;
    effects.echoOn = fields[FIELD_ECHO_ON] != 0;
    effects.echoGain = static_cast<std::uint8_t>(fields[FIELD_ECHO_GAIN]);
    effects.echoDelay = static_cast<std::uint8_t>(fields[FIELD_ECHO_DELAY]);
    effects.filterOn = fields[FIELD_FILTER_ON] != 0;
    effects.filterFrequency = static_cast<std::uint16_t>(fields[FIELD_FILTER_FREQUENCY]);
    effects.filterResonance = static_cast<std::uint8_t>(fields[FIELD_FILTER_RESONANCE]);
    effects.shaperOn = fields[FIELD_SHAPER_ON] != 0;
    effects.shaperThreshold = static_cast<std::uint8_t>(fields[FIELD_SHAPER_THRESHOLD]);
    effects.shaperLevel = static_cast<std::uint8_t>(fields[FIELD_SHAPER_LEVEL]);
    for (int e = 0; e < dsl::MAX_ENVELOPES; ++e) {
        std::array<std::uint8_t, dsl::ENVELOPE_PARAM_COUNT>& params = description.envelopes[static_cast<std::size_t>(e)].params;
        for (int k = 0; k < dsl::ENVELOPE_PARAM_COUNT; ++k) {
            params[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(fields[FIELD_ENVELOPES + e * dsl::ENVELOPE_PARAM_COUNT + k]);
        }
    }
    for (int g = 0; g < dsl::MAX_GENERATORS; ++g) {
        dsl::GeneratorDescription& generator = description.generators[static_cast<std::size_t>(g)];
        const std::int32_t* slots = fields + FIELD_GENERATORS + g * GENERATOR_SLOT_COUNT;
        generator.waveform = static_cast<std::uint8_t>(slots[GENERATOR_WAVE]);
        generator.amplitude = static_cast<std::uint8_t>(slots[GENERATOR_AMPLITUDE]);
        generator.frequency = static_cast<std::uint16_t>(slots[GENERATOR_FREQUENCY]);
        generator.useAmplitudeEnvelope = slots[GENERATOR_AMP_ENV] != NO_LINK;
        generator.amplitudeEnvelope = static_cast<std::uint8_t>(std::max(slots[GENERATOR_AMP_ENV], 0));
        generator.useFrequencyEnvelope = slots[GENERATOR_FREQ_ENV] != NO_LINK;
        generator.frequencyEnvelope = static_cast<std::uint8_t>(std::max(slots[GENERATOR_FREQ_ENV], 0));
    }
    setBytes(dsl::encodeDescription(description));
    return 1;
}

DSLWEB_EXPORT int dslweb_field_count()
{
    return FIELD_COUNT;
}
