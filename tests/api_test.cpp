// The C interface (api/dslsynth.h), compiled here as C++ and linked from the static
// library; the shared library and the C compilation are tested by the C example and the
// Python module.
#include "api/dslsynth.h"
#include "full_description.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using dsltest::Bytes;
using dsltest::bytesOf;
using dsltest::generator;
using dsltest::sound;

struct RendererDeleter {
    void operator()(dsl_renderer* renderer) const { dsl_renderer_free(renderer); }
};
using Renderer = std::unique_ptr<dsl_renderer, RendererDeleter>;

Renderer newRenderer()
{
    Renderer renderer(dsl_renderer_new());
    if (renderer == nullptr) {
        throw std::bad_alloc();
    }
    return renderer;
}

// What one call hands its callback, kept with the context it came with.
struct Heard {
    std::vector<std::string> texts;
};

void hear(void* context, const char* text)
{
    static_cast<Heard*>(context)->texts.emplace_back(text);
}

struct Rendering {
    int status = 1;
    Bytes wav;
    std::vector<std::string> messages;
};

// Renders from a heap block of exactly the data's size, so that AddressSanitizer reports
// any read past its end.
Rendering renderWav(dsl_renderer* renderer, const Bytes& data)
{
    const std::unique_ptr<unsigned char[]> exact(new unsigned char[data.size()]);
    std::copy(data.begin(), data.end(), exact.get());
    Rendering result;
    result.wav.assign(DSL_WAV_SIZE, 0);
    Heard heard;
    result.status = dsl_render_wav(renderer, exact.get(), data.size(), result.wav.data(), hear, &heard);
    result.messages = heard.texts;
    return result;
}

// The address in the mixer's refusal differs from one process to the next.
std::vector<std::string> withoutAddresses(const std::vector<std::string>& texts)
{
    const std::string refusal = "CBufferMixer::addBuffer - wrong param (8, ";
    std::vector<std::string> result;
    for (const std::string& text : texts) {
        const bool refused = text.compare(0, refusal.size(), refusal) == 0 && text.size() > refusal.size() + 2
            && text.find_first_not_of("0123456789", refusal.size()) == text.size() - 2
            && text.compare(text.size() - 2, 2, ").") == 0;
        result.push_back(refused ? refusal + "ADDRESS)." : text);
    }
    return result;
}

// The texts of the lines "NAME.dsl: Read it: TEXT" the program printed.
std::vector<std::string> shownTexts(const std::string& output)
{
    const std::string separator = ".dsl: Read it: ";
    std::vector<std::string> texts;
    for (std::string::size_type start = 0; start < output.size();) {
        const std::string::size_type end = output.find('\n', start);
        const std::string line = output.substr(start, end - start);
        const std::string::size_type at = line.find(separator);
        texts.push_back(at != std::string::npos && at > 0 ? line.substr(at + separator.size()) : "unexpected: " + line);
        start = end == std::string::npos ? output.size() : end + 1;
    }
    return texts;
}

TEST(CInterface, rendersEachReferenceCaseToItsWavAndMessages)
{
    const std::vector<std::string> names = dsltest::referenceCaseNames();
    ASSERT_FALSE(names.empty());
    const Renderer renderer = newRenderer();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string cases = dsltest::referenceCasesDirectory();
        const Rendering rendering = renderWav(renderer.get(), dsltest::readFile(cases + "/" + name + ".dsl"));
        EXPECT_EQ(rendering.status, 0);
        EXPECT_TRUE(rendering.wav == dsltest::readFile(cases + "/" + name + ".wav"));
        EXPECT_EQ(rendering.messages, dsltest::referenceMessages(name));

        // The samples alone are the WAV file's data, little-endian.
        std::vector<std::int16_t> samples(DSL_SAMPLE_RATE);
        const Bytes description = dsltest::readFile(cases + "/" + name + ".dsl");
        ASSERT_EQ(dsl_render(renderer.get(), description.data(), description.size(), samples.data(), nullptr, nullptr), 0);
        Bytes data;
        for (const std::int16_t value : samples) {
            const auto bits = static_cast<std::uint16_t>(value);
            data.push_back(static_cast<std::uint8_t>(bits & 0xFFu));
            data.push_back(static_cast<std::uint8_t>(bits >> 8));
        }
        EXPECT_TRUE(data == Bytes(rendering.wav.begin() + 44, rendering.wav.end()));
    }
}

// Odd bytes as files: the program renders them in one run, the interface from memory,
// and both must agree on every byte and every message. They are raw bytes on purpose:
// the codec writes none of them.
TEST(CInterface, rendersWhatTheProgramWritesForAFileOfTheSameBytes)
{
    std::vector<Bytes> nine(9, Bytes{0x00, 0x40, 0x01, 0x00, 0x00});
    nine[8][0] = 0x09; // the ninth generator record also has an unknown waveform
    const Bytes ninth = dsltest::describe({}, nine, {0x04});
    const Bytes full = dsltest::fullDescription();
    Bytes longer = full;
    for (int i = 0; longer.size() < 5000; ++i) {
        longer.push_back(static_cast<std::uint8_t>(i * 37)); // past the layout, past 1000 bytes
    }
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"cut", Bytes(full.begin(), full.begin() + 40)},
        {"ninth", ninth},
        {"declares sixteen", {0x02, 0xFF, 0x01}},
        {"long", longer},
        {"thousand", Bytes(longer.begin(), longer.begin() + 1000)},
    };
    dsltest::ScratchDirectory scratch;
    for (const auto& each : cases) {
        dsltest::writeFile(scratch / (std::string(each.name) + ".dsl"), each.bytes);
    }
    const dsltest::RunResult run = dsltest::runProgram(DSLRENDER_PATH, scratch.path());
    ASSERT_EQ(run.exitStatus, 0);

    // The program takes the files in byte order of their names.
    const std::vector<std::string> shown = shownTexts(run.standardError);
    std::vector<std::string> heard;
    const Renderer renderer = newRenderer();
    for (const std::string name : {"cut", "declares sixteen", "empty", "long", "ninth", "thousand"}) {
        SCOPED_TRACE(name);
        const Rendering rendering = renderWav(renderer.get(), dsltest::readFile(scratch / (name + ".dsl")));
        EXPECT_EQ(rendering.status, 0);
        EXPECT_TRUE(rendering.wav == dsltest::readFile(scratch / (name + ".wav")));
        heard.insert(heard.end(), rendering.messages.begin(), rendering.messages.end());
    }
    EXPECT_EQ(withoutAddresses(heard), withoutAddresses(shown));
    // Eight refusals for the sixteen records, and the ninth record's waveform and refusal.
    EXPECT_EQ(heard.size(), 10u);
}

TEST(CInterface, refusesMissingPointersAndWritesNothing)
{
    const Renderer renderer = newRenderer();
    const Bytes sine = bytesOf(sound({}, {generator(0, 255, 440)}));
    std::vector<std::int16_t> samples(DSL_SAMPLE_RATE, 0x5555);
    Bytes wav(DSL_WAV_SIZE, 0x55);
    Heard heard;
    EXPECT_LT(dsl_render(nullptr, sine.data(), sine.size(), samples.data(), hear, &heard), 0);
    EXPECT_LT(dsl_render(renderer.get(), sine.data(), sine.size(), nullptr, hear, &heard), 0);
    EXPECT_LT(dsl_render(renderer.get(), nullptr, 1, samples.data(), hear, &heard), 0);
    EXPECT_LT(dsl_render_wav(nullptr, sine.data(), sine.size(), wav.data(), hear, &heard), 0);
    EXPECT_LT(dsl_render_wav(renderer.get(), sine.data(), sine.size(), nullptr, hear, &heard), 0);
    EXPECT_LT(dsl_render_wav(renderer.get(), nullptr, 1, wav.data(), hear, &heard), 0);
    EXPECT_EQ(samples, std::vector<std::int16_t>(DSL_SAMPLE_RATE, 0x5555));
    EXPECT_EQ(wav, Bytes(DSL_WAV_SIZE, 0x55));
    EXPECT_TRUE(heard.texts.empty());

    // No data at all is an empty description, as an empty file is.
    ASSERT_EQ(dsl_render_wav(renderer.get(), nullptr, 0, wav.data(), hear, &heard), 0);
    EXPECT_EQ(wav, renderWav(renderer.get(), Bytes{}).wav);
    EXPECT_EQ(wav, dsltest::wavFor(Bytes{}));
    dsl_renderer_free(nullptr);
}

TEST(CInterface, messagesReachOnlyTheCallersCallbackWithItsContext)
{
    const Bytes twoWrong = bytesOf(sound({}, {generator(5, 255, 440), generator(12, 255, 440)}));
    dsltest::CapturedErrors global;
    const Renderer renderer = newRenderer();
    Heard first;
    Heard second;
    Bytes wav(DSL_WAV_SIZE);
    ASSERT_EQ(dsl_render_wav(renderer.get(), twoWrong.data(), twoWrong.size(), wav.data(), hear, &first), 0);
    std::vector<std::int16_t> samples(DSL_SAMPLE_RATE);
    ASSERT_EQ(dsl_render(renderer.get(), twoWrong.data(), twoWrong.size(), samples.data(), hear, &second), 0);
    const std::vector<std::string> expected{"CSampleGenerator::generate - wrong base form (5).",
        "CSampleGenerator::generate - wrong base form (12)."};
    EXPECT_EQ(first.texts, expected);
    EXPECT_EQ(second.texts, expected);

    // A null callback drops them, and a later call's callback hears only its own.
    ASSERT_EQ(dsl_render_wav(renderer.get(), twoWrong.data(), twoWrong.size(), wav.data(), nullptr, &first), 0);
    Heard third;
    const Bytes fine = bytesOf(sound({}, {generator(0, 255, 440)}));
    ASSERT_EQ(dsl_render_wav(renderer.get(), fine.data(), fine.size(), wav.data(), hear, &third), 0);
    EXPECT_EQ(first.texts, expected);
    EXPECT_TRUE(third.texts.empty());
    EXPECT_TRUE(global.texts().empty());
}

// Run under ThreadSanitizer too: renderers share nothing.
TEST(CInterface, renderersOnSeparateThreadsGiveTheSingleThreadedBytes)
{
    dsl::EffectsDescription echo;
    echo.echoOn = true;
    echo.echoGain = 100;
    echo.echoDelay = 30;
    dsl::EffectsDescription filter;
    filter.filterOn = true;
    filter.filterFrequency = 9000;
    filter.filterResonance = 180;
    const std::vector<Bytes> descriptions{
        dsltest::fullDescription(),
        bytesOf(sound({}, {generator(0, 255, 440), generator(7, 255, 440)}, echo)),
        bytesOf(sound({{{0, 1, 4, 60, 0, 0, 0, 255, 0}}}, {generator(3, 255, 0, 0), generator(12, 9, 9)}, filter)),
    };
    std::vector<Rendering> alone;
    {
        const Renderer renderer = newRenderer();
        for (const Bytes& each : descriptions) {
            alone.push_back(renderWav(renderer.get(), each));
        }
    }
    // Each thread renders every description, each starting at another one, so that
    // different descriptions (and their messages) are rendered at the same time.
    constexpr std::size_t ROUNDS = 6;
    const std::size_t threadCount = descriptions.size();
    std::vector<std::vector<Rendering>> together(threadCount);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < threadCount; ++t) {
        threads.emplace_back([&descriptions, &together, t] {
            const Renderer renderer = newRenderer();
            for (std::size_t round = 0; round < ROUNDS; ++round) {
                together[t].push_back(renderWav(renderer.get(), descriptions[(t + round) % descriptions.size()]));
            }
        });
    }
    for (std::thread& each : threads) {
        each.join();
    }
    for (std::size_t t = 0; t < threadCount; ++t) {
        ASSERT_EQ(together[t].size(), ROUNDS);
        for (std::size_t round = 0; round < ROUNDS; ++round) {
            const std::size_t d = (t + round) % descriptions.size();
            EXPECT_EQ(together[t][round].status, 0) << "thread " << t << ", description " << d;
            EXPECT_TRUE(together[t][round].wav == alone[d].wav) << "thread " << t << ", description " << d;
            EXPECT_EQ(together[t][round].messages, alone[d].messages) << "thread " << t << ", description " << d;
        }
    }
    EXPECT_EQ(alone[1].messages, std::vector<std::string>{"CSampleGenerator::generate - wrong base form (7)."});
    EXPECT_EQ(alone[2].messages, std::vector<std::string>{"CSampleGenerator::generate - wrong base form (12)."});
}

TEST(CInterface, versionIsTheProjectsVersion)
{
    EXPECT_STREQ(dsl_version(), DSL_PROJECT_VERSION);
}

// Each finding of a rendering comes with the message the renderer gave for it, in order;
// those it renders without a word have an empty text.
TEST(CInterface, findingsOfARenderingAreStructuredBesideTheirMessages)
{
    std::vector<Bytes> nine(9, Bytes{0x00, 0x40, 0x01, 0x00, 0x00});
    nine[2][0] = 0x07; // an unknown waveform
    nine[8][0] = 0x09; // the ninth record, with an unknown waveform too
    Bytes data = dsltest::describe({}, nine, {0x00});
    data.push_back(0xAB); // one byte past the layout
    const Renderer renderer = newRenderer();
    const Rendering rendering = renderWav(renderer.get(), data);
    ASSERT_EQ(dsl_renderer_finding_count(renderer.get()), 4u);
    const struct {
        int kind;
        int index;
        int value;
        int message; // into rendering.messages, or -1
    } wanted[] = {{DSL_FINDING_UNKNOWN_WAVEFORM, 2, 7, 0}, {DSL_FINDING_UNKNOWN_WAVEFORM, 8, 9, 1},
        {DSL_FINDING_EXTRA_GENERATOR, 8, 0, 2}, {DSL_FINDING_TRAILING_BYTES, 0, 1, -1}};
    ASSERT_EQ(rendering.messages.size(), 3u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        dsl_finding finding{};
        ASSERT_EQ(dsl_renderer_finding(renderer.get(), i, &finding), DSL_OK);
        EXPECT_EQ(finding.kind, wanted[i].kind);
        EXPECT_EQ(finding.index, wanted[i].index);
        EXPECT_EQ(finding.value, wanted[i].value);
        EXPECT_EQ(finding.text, wanted[i].message < 0 ? std::string() : rendering.messages[static_cast<std::size_t>(wanted[i].message)]);
    }
    dsl_finding finding{};
    EXPECT_EQ(dsl_renderer_finding(renderer.get(), 4, &finding), DSL_ERROR_RANGE);
    EXPECT_EQ(dsl_renderer_finding(nullptr, 0, &finding), DSL_ERROR_ARGUMENT);
    // The next rendering has findings of its own.
    renderWav(renderer.get(), dsltest::sine440());
    EXPECT_EQ(dsl_renderer_finding_count(renderer.get()), 0u);
}

} // namespace
