#include "sample/sample.h"
#include "dsp/show_error.h"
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
using Samples = std::vector<std::int16_t>;

Samples loadAndRender(dsl::CSample& sample, const unsigned char* data, std::size_t size)
{
    sample.load(data, size);
    sample.render();
    return Samples(sample.getOutput(), sample.getOutput() + sample.getOutputLength());
}

// The index of the first sample that differs, or -1.
long firstDifference(const Samples& a, const Samples& b)
{
    const auto where = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return where.first == a.end() && where.second == b.end() ? -1 : static_cast<long>(where.first - a.begin());
}

void ignoreError(const char*) {}

// Every prefix of each description, copied into a heap block of exactly its length (so
// that AddressSanitizer reports a read past its end), must render like the same prefix
// padded with zeros to the longest layout. The loads render whole samples and there are
// about a thousand of them, so they are shared out over the machine's cores, each worker
// with its own pair of samples. Returns one line per prefix that renders differently.
std::vector<std::string> prefixesRenderingUnlikeZeroPadded(const std::vector<Bytes>& descriptions)
{
    struct Prefix {
        std::size_t description;
        std::size_t size;
    };
    std::vector<Prefix> prefixes;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        for (std::size_t size = 0; size <= descriptions[i].size(); ++size) {
            prefixes.push_back({i, size});
        }
    }

    const std::size_t workerCount = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::vector<std::vector<std::string>> mismatches(workerCount);
    const auto work = [&](std::size_t worker) {
        auto truncatedSample = std::make_unique<dsl::CSample>();
        auto paddedSample = std::make_unique<dsl::CSample>();
        for (std::size_t next = worker; next < prefixes.size(); next += workerCount) {
            const Bytes& description = descriptions[prefixes[next].description];
            const std::size_t size = prefixes[next].size;
            const auto prefixEnd = description.begin() + static_cast<long>(size);
            const std::unique_ptr<unsigned char[]> truncated(new unsigned char[size]);
            std::copy(description.begin(), prefixEnd, truncated.get());
            Bytes padded(std::max(size, dsl::LONGEST_LAYOUT), 0);
            std::copy(description.begin(), prefixEnd, padded.begin());

            const Samples fromTruncated = loadAndRender(*truncatedSample, truncated.get(), size);
            const Samples fromPadded = loadAndRender(*paddedSample, padded.data(), padded.size());
            const long difference = firstDifference(fromTruncated, fromPadded);
            if (difference >= 0) {
                mismatches[worker].push_back("description " + std::to_string(prefixes[next].description)
                    + ", prefix of " + std::to_string(size) + " bytes: sample " + std::to_string(difference)
                    + " differs");
            }
        }
    };

    // Descriptions with an invalid waveform report it from every worker; a handler that
    // keeps nothing is safe to call from all of them.
    const dsl::ErrorHandler previous = dsl::setErrorHandler(ignoreError);
    std::vector<std::thread> workers;
    for (std::size_t worker = 1; worker < workerCount; ++worker) {
        workers.emplace_back(work, worker);
    }
    work(0);
    for (std::thread& each : workers) {
        each.join();
    }
    dsl::setErrorHandler(previous);

    std::vector<std::string> all;
    for (const std::vector<std::string>& each : mismatches) {
        all.insert(all.end(), each.begin(), each.end());
    }
    return all;
}

TEST(BoundedLoader, everyPrefixOfAFullDescriptionRendersAsZeroPadded)
{
    const Bytes full = dsltest::fullDescription();
    ASSERT_EQ(full.size(), 122u);
    EXPECT_EQ(prefixesRenderingUnlikeZeroPadded({full}), std::vector<std::string>());
}

TEST(BoundedLoader, everyPrefixOfEachReferenceCaseRendersAsZeroPadded)
{
    const std::vector<std::string> names = dsltest::referenceCaseNames();
    ASSERT_FALSE(names.empty()) << "no reference cases in tests/reference";
    std::vector<Bytes> descriptions;
    for (const std::string& name : names) {
        descriptions.push_back(dsltest::readFile(dsltest::referenceCasesDirectory() + "/" + name + ".dsl"));
        ASSERT_FALSE(descriptions.back().empty()) << name;
    }
    // Each line names a case by its position in this list.
    EXPECT_EQ(prefixesRenderingUnlikeZeroPadded(descriptions), std::vector<std::string>()) << ::testing::PrintToString(names);
}

// The bytes the example holds in memory: a full-scale 440 Hz sine.
const char* const EXAMPLE_DESCRIPTION = "0200" "000000000000000000" "00ff01b800" "00";

TEST(EmbedExample, writesTheRenderingOfItsDescriptionAsLittleEndianSamples)
{
    dsltest::ScratchDirectory scratch;
    const dsltest::RunResult run = dsltest::runProgram(EMBED_EXAMPLE_PATH, scratch.path());
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    const Bytes written(run.standardOutput.begin(), run.standardOutput.end());

    const Bytes description = dsltest::fromHex(EXAMPLE_DESCRIPTION);
    auto sample = std::make_unique<dsl::CSample>();
    Bytes expected;
    for (const std::int16_t value : loadAndRender(*sample, description.data(), description.size())) {
        const auto bits = static_cast<std::uint16_t>(value);
        expected.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        expected.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    ASSERT_EQ(written.size(), 88200u);
    EXPECT_TRUE(written == expected);

    // The same description is a reference case; its rendering is the WAV file's data.
    const std::string reference = dsltest::referenceCasesDirectory();
    if (!reference.empty()) {
        EXPECT_EQ(dsltest::readFile(reference + "/sine440.dsl"), description);
        const Bytes wav = dsltest::readFile(reference + "/sine440.wav");
        ASSERT_EQ(wav.size(), 44u + written.size());
        EXPECT_TRUE(Bytes(wav.begin() + 44, wav.end()) == written);
    }
}

TEST(EmbedExample, areShownInTheEmbeddingGuideExactlyAsBuilt)
{
    const Bytes guide = dsltest::readFile(EMBEDDING_GUIDE_PATH);
    ASSERT_FALSE(guide.empty());
    const struct {
        const char* path;
        const char* language;
    } examples[] = {{EMBED_EXAMPLE_SOURCE, "cpp"}, {EMBED_EXAMPLE_C_SOURCE, "c"}};
    for (const auto& each : examples) {
        const Bytes source = dsltest::readFile(each.path);
        ASSERT_FALSE(source.empty()) << each.path;
        const std::string block = "```" + std::string(each.language) + "\n" + std::string(source.begin(), source.end())
            + "```\n";
        EXPECT_NE(std::string(guide.begin(), guide.end()).find(block), std::string::npos)
            << "docs/embedding.md must show " << each.path << " verbatim in a " << each.language << " block";
    }
}

} // namespace
