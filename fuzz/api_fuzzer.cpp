// libFuzzer target for the C interface (dslsynth.h) as a caller in another language uses
// it: any bytes of any size, handed over exactly as long as they are, so that
// AddressSanitizer sees any read past them.
//
// Rendering: every input goes through dsl_render_wav on one renderer kept for the whole
// run, as a game keeps one, and must give the constant header, samples within
// -32767..32767, only the two texts a description can raise, and findings that are the
// codec's. For one input in eight, picked by its bytes, a fresh renderer must give the
// same file and messages, dsl_render the same samples, and the calls the refusals their
// header promises: a NULL renderer, a NULL output, NULL data with a size, each refused
// with nothing written. NULL data of size 0 must render as no bytes (checked once).
//
// Descriptions: every input is read as bytes and as text into kept descriptions; the
// bytes written must be the codec's, the text written must read back into them, a text
// must be refused exactly when the text reader finds an error, and its messages must be
// there to fetch. Then the input's bytes drive edits: fields got and set by name (values
// in and just outside their ranges, indices too), counts, mutate and new_sound (with
// amounts and categories good and bad), each answered with the status its header gives
// and leaving the description its bytes say; and every function given NULL.

#include "description/binary_codec.h"
#include "dslsynth.h"
#include "fuzz/fuzz_support.h"
#include "files/wav_writer.h"
#include "text/text_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t HEADER_SIZE = dsl::CWavWriter::HEADER_SIZE;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "api_fuzzer: %s\n", what);
    std::abort();
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

void collect(void* context, const char* text)
{
    if (text == nullptr) {
        fail("a message without text");
    }
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// The only two texts a description can raise.
void checkMessages(const std::vector<std::string>& messages)
{
    for (const std::string& text : messages) {
        if (!startsWith(text, "CSampleGenerator::generate - wrong base form (")
            && !startsWith(text, "CBufferMixer::addBuffer - wrong param (8, ")) {
            std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
            fail("unexpected message");
        }
    }
}

std::int16_t sampleAt(const std::vector<unsigned char>& wav, std::size_t index)
{
    const std::size_t at = HEADER_SIZE + 2 * index;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(wav[at] | (wav[at + 1] << 8)));
}

struct Harness {
    dsl_renderer* renderer = dsl_renderer_new();
    std::vector<unsigned char> wav = std::vector<unsigned char>(DSL_WAV_SIZE);
    std::vector<unsigned char> freshWav = std::vector<unsigned char>(DSL_WAV_SIZE);
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(DSL_SAMPLE_RATE);
    std::vector<std::string> messages;
    std::vector<std::string> freshMessages;
    dsl_description* description = dsl_description_new();
    dsl_description* other = dsl_description_new();
};

Harness* harness = nullptr;

// The refusals of the header: -1 and nothing written.
void checkRefusals(const std::uint8_t* data, std::size_t size)
{
    Harness& h = *harness;
    std::vector<std::int16_t> untouched(DSL_SAMPLE_RATE, 0x5A5A);
    std::vector<unsigned char> untouchedWav(DSL_WAV_SIZE, 0x5A);
    const bool refused = dsl_render(nullptr, data, size, untouched.data(), collect, &h.freshMessages) == -1
        && dsl_render_wav(nullptr, data, size, untouchedWav.data(), collect, &h.freshMessages) == -1
        && dsl_render(h.renderer, data, size, nullptr, collect, &h.freshMessages) == -1
        && dsl_render_wav(h.renderer, data, size, nullptr, collect, &h.freshMessages) == -1
        && (size == 0
            || (dsl_render(h.renderer, nullptr, size, untouched.data(), collect, &h.freshMessages) == -1
                && dsl_render_wav(h.renderer, nullptr, size, untouchedWav.data(), collect, &h.freshMessages) == -1));
    if (!refused) {
        fail("a call the header refuses was not refused");
    }
    if (std::any_of(untouched.begin(), untouched.end(), [](std::int16_t s) { return s != 0x5A5A; })
        || std::any_of(untouchedWav.begin(), untouchedWav.end(), [](unsigned char b) { return b != 0x5A; })
        || !h.freshMessages.empty()) {
        fail("a refused call wrote something");
    }
}

// No bytes at all, given as NULL, render as an empty array does.
void checkNoBytes()
{
    Harness& h = *harness;
    std::vector<std::string> nullMessages;
    std::vector<std::string> emptyMessages;
    const unsigned char nothing = 0;
    if (dsl_render_wav(h.renderer, nullptr, 0, h.wav.data(), collect, &nullMessages) != 0
        || dsl_render_wav(h.renderer, &nothing, 0, h.freshWav.data(), collect, &emptyMessages) != 0
        || h.freshWav != h.wav || nullMessages != emptyMessages) {
        fail("NULL data of size 0 does not render as no bytes");
    }
}

// The findings of the last rendering are the codec's, and each reported one carries the
// message the callback received.
void checkFindings(const std::uint8_t* data, std::size_t size)
{
    Harness& h = *harness;
    const dsl::DecodedDescription decoded = dsl::decodeDescription(data, size);
    if (dsl_renderer_finding_count(h.renderer) != decoded.findings.size()) {
        fail("the renderer's findings are not the codec's");
    }
    std::size_t reported = 0;
    std::size_t index = 0;
    for (const dsl::Finding& expected : decoded.findings) {
        dsl_finding found{};
        if (dsl_renderer_finding(h.renderer, index++, &found) != DSL_OK || found.kind != static_cast<int>(expected.kind)
            || found.index != expected.index || found.value != expected.value || found.text == nullptr) {
            fail("a finding differs from the codec's");
        }
        if (found.text[0] != '\0' && (reported >= h.messages.size() || h.messages[reported++] != found.text)) {
            fail("a finding's text is not the message the callback had");
        }
    }
    dsl_finding unused{};
    if (dsl_renderer_finding(h.renderer, index, &unused) != DSL_ERROR_RANGE
        || dsl_renderer_finding(h.renderer, 0, nullptr) != DSL_ERROR_ARGUMENT
        || dsl_renderer_finding(nullptr, 0, &unused) != DSL_ERROR_ARGUMENT || dsl_renderer_finding_count(nullptr) != 0) {
        fail("dsl_renderer_finding accepts what its header refuses");
    }
}

std::vector<unsigned char> bytesOf(const dsl_description* description)
{
    std::vector<unsigned char> bytes(DSL_LONGEST_DESCRIPTION + 1);
    const std::size_t size = dsl_description_bytes(description, bytes.data(), bytes.size());
    if (size == 0 || size > DSL_LONGEST_DESCRIPTION) {
        fail("dsl_description_bytes wrote no description");
    }
    bytes.resize(size);
    std::vector<unsigned char> tooSmall(size - 1, 0x5A);
    if (dsl_description_bytes(description, tooSmall.data(), tooSmall.size()) != size
        || std::any_of(tooSmall.begin(), tooSmall.end(), [](unsigned char b) { return b != 0x5A; })) {
        fail("dsl_description_bytes wrote past a capacity too small");
    }
    return bytes;
}

void checkMessagesOf(const dsl_description* description, bool expectError)
{
    const std::size_t count = dsl_description_message_count(description);
    bool anyError = false;
    for (std::size_t i = 0; i < count; ++i) {
        dsl_text_message message{};
        if (dsl_description_message(description, i, &message) != DSL_OK || message.text == nullptr || message.line < 0) {
            fail("a message cannot be fetched");
        }
        anyError = anyError || message.is_error != 0;
        for (const char* c = message.text; *c != '\0'; ++c) {
            if (static_cast<unsigned char>(*c) < 0x20) {
                fail("a message holds a control character");
            }
        }
    }
    dsl_text_message unused{};
    if (anyError != expectError || dsl_description_message(description, count, &unused) != DSL_ERROR_RANGE
        || dsl_description_message(description, 0, nullptr) != DSL_ERROR_ARGUMENT) {
        fail("the messages disagree with the outcome");
    }
}

// Reads the input as bytes and as text, and edits it as its bytes say.
void checkDescription(const std::uint8_t* data, std::size_t size)
{
    Harness& h = *harness;
    dsl_description* description = h.description;
    if (dsl_description_read_bytes(description, data, size) != DSL_OK) {
        fail("dsl_description_read_bytes refused an input");
    }
    const dsl::Description decoded = dsl::decodeDescription(data, size).description;
    const std::vector<unsigned char> bytes = bytesOf(description);
    if (bytes != dsl::encodeDescription(decoded) || dsl_description_version(description) != decoded.version
        || dsl_description_envelope_count(description) != decoded.envelopeCount()
        || dsl_description_generator_count(description) != decoded.generatorCount()) {
        fail("a description read from bytes is not the codec's");
    }

    // Its text, under the input as its name, reads back into its bytes.
    const std::string name(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 24));
    std::size_t length = 0;
    const char* text = dsl_description_text(description, name.c_str(), &length);
    if (text == nullptr || std::strlen(text) != length) {
        fail("dsl_description_text gave no text");
    }
    const std::string written(text, length);
    const bool carried = dsl_description_message_count(description) == 0;
    const int status = dsl_description_read_text(h.other, written.data(), written.size(), "x.txt");
    if (carried && (status != DSL_OK || bytesOf(h.other) != bytes)) {
        fail("a description's text does not read back into its bytes");
    }

    // The input as a text: refused exactly when the reader finds an error.
    dsl::Description read;
    dsltool::CDiagnostics diagnostics("x.txt");
    const bool good = dsltool::CTextReader().read(std::string(reinterpret_cast<const char*>(data), size), read, diagnostics);
    const std::vector<unsigned char> before = bytesOf(h.other);
    const int textStatus = dsl_description_read_text(h.other, reinterpret_cast<const char*>(data), size, nullptr);
    if (textStatus != (good ? DSL_OK : DSL_ERROR_TEXT) || bytesOf(h.other) != (good ? dsl::encodeDescription(read) : before)) {
        fail("dsl_description_read_text disagrees with the text reader");
    }
    checkMessagesOf(h.other, !good);

    // Edits, two bytes each: which field or call, and the value.
    const std::size_t fields = dsl_field_count();
    for (std::size_t at = 0; at + 1 < std::min<std::size_t>(size, 32); at += 2) {
        const unsigned which = data[at];
        const int pick = data[at + 1];
        if (which < 224) {
            dsl_field_info info{};
            if (dsl_field(which % fields, &info) != DSL_OK || dsl_field_find(info.name) != static_cast<int>(which % fields)) {
                fail("a field cannot be found by its name");
            }
            const int index = pick % 10 - 1; // -1..8: one index past each end
            const bool indexGood = index >= 0 && index < info.count;
            const bool link = info.unit == DSL_UNIT_ENVELOPE_LINK;
            const int value = pick < 16 ? info.minimum - 1 + pick % 3 : pick < 32 ? info.maximum - 1 + pick % 3
                : pick < 40 && link ? DSL_NO_LINK : info.minimum + (info.maximum - info.minimum) * (pick - 40) / 215;
            const bool valueGood = (value >= info.minimum && value <= info.maximum) || (link && value == DSL_NO_LINK);
            const int set = dsl_description_set(description, info.name, index, value);
            int got = 0;
            const int get = dsl_description_get(description, info.name, index, &got);
            if (set != (indexGood && valueGood ? DSL_OK : DSL_ERROR_RANGE) || get != (indexGood ? DSL_OK : DSL_ERROR_RANGE)
                || (set == DSL_OK && got != value)) {
                fail("a field set or got against its range");
            }
            char shown[8];
            const std::size_t need = dsl_field_show(which % fields, value, pick & 1, shown, sizeof shown);
            if (need == 0 || std::strlen(shown) != std::min(need, sizeof shown - 1)) {
                fail("dsl_field_show wrote past its capacity or nothing");
            }
        } else if (which < 232) {
            const int envelopes = pick % 10;
            const int generators = (pick / 10) % 10;
            const bool countsGood = envelopes >= 1 && envelopes <= 8 && generators >= 1 && generators <= 8;
            if (dsl_description_set_counts(description, envelopes, generators) != (countsGood ? DSL_OK : DSL_ERROR_RANGE)
                || (countsGood && (dsl_description_envelope_count(description) != envelopes
                                      || dsl_description_generator_count(description) != generators))) {
                fail("dsl_description_set_counts against its range");
            }
        } else if (which < 244) {
            const double amount = pick == 255 ? std::numeric_limits<double>::quiet_NaN() : (pick - 20) / 200.0;
            const bool amountGood = amount >= 0.0 && amount <= 1.0;
            if (dsl_description_mutate(description, dslfuzz::hashOf(data, at), amount) != (amountGood ? DSL_OK : DSL_ERROR_RANGE)) {
                fail("dsl_description_mutate against its range");
            }
        } else {
            const std::size_t categories = dsl_category_count();
            const char* category = pick < 200 ? dsl_category(static_cast<std::size_t>(pick) % categories) : "no such sound";
            if (dsl_description_new_sound(description, category, dslfuzz::hashOf(data, at)) != (pick < 200 ? DSL_OK : DSL_ERROR_CATEGORY)) {
                fail("dsl_description_new_sound against its categories");
            }
        }
    }
    // Whatever the edits did, the bytes read back into the same description, and a copy
    // holds them too.
    const std::vector<unsigned char> edited = bytesOf(description);
    dsl_description* copy = dsl_description_copy(description);
    if (copy == nullptr || dsl_description_read_bytes(h.other, edited.data(), edited.size()) != DSL_OK
        || bytesOf(h.other) != edited || bytesOf(copy) != edited) {
        fail("an edited description does not read back from its bytes");
    }
    dsl_description_free(copy);
}

// Every function refuses NULL as its header says.
void checkNullArguments()
{
    int value = 0;
    dsl_field_info info{};
    dsl_text_message message{};
    const unsigned char byte = 0;
    const bool refused = dsl_description_copy(nullptr) == nullptr
        && dsl_description_read_bytes(nullptr, &byte, 1) == DSL_ERROR_ARGUMENT
        && dsl_description_read_bytes(harness->description, nullptr, 1) == DSL_ERROR_ARGUMENT
        && dsl_description_read_text(nullptr, "", 0, nullptr) == DSL_ERROR_ARGUMENT
        && dsl_description_bytes(nullptr, nullptr, 0) == 0 && dsl_description_text(nullptr, "x", nullptr) == nullptr
        && dsl_description_new_sound(nullptr, "laser", 1) == DSL_ERROR_ARGUMENT
        && dsl_description_new_sound(harness->description, nullptr, 1) == DSL_ERROR_ARGUMENT
        && dsl_description_mutate(nullptr, 1, 0.5) == DSL_ERROR_ARGUMENT
        && dsl_description_envelope_count(nullptr) == 0 && dsl_description_generator_count(nullptr) == 0
        && dsl_description_version(nullptr) == 0 && dsl_description_set_counts(nullptr, 1, 1) == DSL_ERROR_ARGUMENT
        && dsl_description_get(nullptr, "echo.on", 0, &value) == DSL_ERROR_ARGUMENT
        && dsl_description_get(harness->description, nullptr, 0, &value) == DSL_ERROR_ARGUMENT
        && dsl_description_get(harness->description, "echo.on", 0, nullptr) == DSL_ERROR_ARGUMENT
        && dsl_description_get(harness->description, "echo.nothing", 0, &value) == DSL_ERROR_UNKNOWN_FIELD
        && dsl_description_set(nullptr, "echo.on", 0, 1) == DSL_ERROR_ARGUMENT
        && dsl_description_set(harness->description, nullptr, 0, 1) == DSL_ERROR_ARGUMENT
        && dsl_description_message_count(nullptr) == 0 && dsl_description_message(nullptr, 0, &message) == DSL_ERROR_ARGUMENT
        && dsl_field(0, nullptr) == DSL_ERROR_ARGUMENT && dsl_field(dsl_field_count(), &info) == DSL_ERROR_RANGE
        && dsl_field_find(nullptr) == DSL_ERROR_ARGUMENT && dsl_field_find("no.field") == DSL_ERROR_UNKNOWN_FIELD
        && dsl_field_show(dsl_field_count(), 0, 0, nullptr, 0) == 0 && dsl_category(dsl_category_count()) == nullptr
        && dsl_status_name(12345) != nullptr;
    if (!refused) {
        fail("a function takes a NULL or a number its header refuses");
    }
    dsl_description_free(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness = new Harness();
    if (harness->renderer == nullptr || harness->description == nullptr || harness->other == nullptr
        || dsl_version() == nullptr) {
        fail("no renderer");
    }
    dsl_renderer_free(nullptr);
    checkNoBytes();
    checkNullArguments();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Harness& h = *harness;
    h.messages.clear();
    if (dsl_render_wav(h.renderer, data, size, h.wav.data(), collect, &h.messages) != 0) {
        fail("dsl_render_wav refused an input");
    }
    const auto& header = dsl::CWavWriter::header();
    if (!std::equal(header.begin(), header.end(), h.wav.begin())) {
        fail("the WAV header is wrong");
    }
    for (std::size_t i = 0; i < DSL_SAMPLE_RATE; ++i) {
        const std::int16_t sample = sampleAt(h.wav, i);
        if (sample < -32767 || sample > 32767) {
            fail("sample outside -32767..32767");
        }
    }
    checkMessages(h.messages);
    checkFindings(data, size);
    checkDescription(data, size);

    if ((dslfuzz::hashOf(data, size) & 7u) != 0) {
        return 0;
    }
    // A fresh renderer, and dsl_render on the kept one, against the kept one's file.
    dsl_renderer* fresh = dsl_renderer_new();
    if (fresh == nullptr) {
        fail("no fresh renderer");
    }
    h.freshMessages.clear();
    if (dsl_render_wav(fresh, data, size, h.freshWav.data(), collect, &h.freshMessages) != 0) {
        fail("a fresh renderer refused an input");
    }
    dsl_renderer_free(fresh);
    if (h.freshWav != h.wav || h.freshMessages != h.messages) {
        fail("a reused renderer renders differently from a fresh one");
    }
    h.freshMessages.clear();
    if (dsl_render(h.renderer, data, size, h.samples.data(), collect, &h.freshMessages) != 0
        || h.freshMessages != h.messages) {
        fail("dsl_render refused an input or said something else");
    }
    for (std::size_t i = 0; i < DSL_SAMPLE_RATE; ++i) {
        if (h.samples[i] != sampleAt(h.wav, i)) {
            fail("dsl_render and dsl_render_wav give different samples");
        }
    }
    if (dsl_render(h.renderer, data, size, h.samples.data(), nullptr, nullptr) != 0) {
        fail("dsl_render refused a NULL message function");
    }
    h.freshMessages.clear();
    checkRefusals(data, size);
    return 0;
}
