#include "sample/sample.h"
#include "full_description.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using dsltest::Bytes;

// The string value of a field in one case's object of the reference manifest, a flat
// JSON object of case objects whose values are strings or arrays of strings; "" when the
// case or the field is missing.
std::string manifestString(const std::string& manifest, const std::string& caseName, const std::string& field)
{
    const std::string::size_type key = manifest.find("\"" + caseName + "\":");
    const std::string::size_type open = key == std::string::npos ? key : manifest.find('{', key);
    if (open == std::string::npos) {
        return "";
    }
    // The case's object ends at the first '}' outside a string.
    std::string::size_type close = open + 1;
    for (bool inString = false; close < manifest.size() && (inString || manifest[close] != '}'); ++close) {
        if (manifest[close] == '\\') {
            ++close;
        } else if (manifest[close] == '"') {
            inString = !inString;
        }
    }
    const std::string::size_type name = manifest.find("\"" + field + "\":", open);
    if (name == std::string::npos || name > close) {
        return "";
    }
    const std::string::size_type valueStart = manifest.find('"', name + field.size() + 3);
    const std::string::size_type valueEnd = manifest.find('"', valueStart + 1);
    if (valueStart == std::string::npos || valueEnd == std::string::npos || valueEnd > close) {
        return "";
    }
    return manifest.substr(valueStart + 1, valueEnd - valueStart - 1);
}

// A sample loaded from the bytes, on the heap where it belongs.
std::unique_ptr<dsl::CSample> loaded(const Bytes& description)
{
    auto sample = std::make_unique<dsl::CSample>();
    sample->load(description.data(), description.size());
    return sample;
}

Bytes referenceDescription(const std::string& name)
{
    return dsltest::readFile(dsltest::referenceCasesDirectory() + "/" + name + ".dsl");
}

TEST(Save, eachReferenceCaseSavesAsTheManifestSays)
{
    const std::vector<std::string> names = dsltest::referenceCaseNames();
    ASSERT_FALSE(names.empty()) << "no reference cases in tests/reference";
    const Bytes manifestBytes = dsltest::readFile(dsltest::referenceCasesDirectory() + "/manifest.json");
    const std::string manifest(manifestBytes.begin(), manifestBytes.end());
    dsltest::ScratchDirectory scratch;
    dsltest::CapturedErrors quiet;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string resaved = manifestString(manifest, name, "resaved");
        ASSERT_FALSE(resaved.empty()) << "no resaved bytes in the manifest";
        const std::string path = scratch / (name + ".dsl");
        ASSERT_EQ(loaded(referenceDescription(name))->save(path.c_str()), 1);
        EXPECT_EQ(dsltest::readFile(path), dsltest::fromHex(resaved));
    }
}

TEST(Save, savedReferenceCasesRenderLikeTheirOriginals)
{
    const std::vector<std::string> names = dsltest::referenceCaseNames();
    ASSERT_FALSE(names.empty()) << "no reference cases in tests/reference";
    // Originals and saved copies side by side, rendered by the program in one run.
    dsltest::ScratchDirectory scratch;
    dsltest::CapturedErrors quiet;
    for (const std::string& name : names) {
        const Bytes original = referenceDescription(name);
        dsltest::writeFile(scratch / (name + ".dsl"), original);
        ASSERT_EQ(loaded(original)->save((scratch / (name + "_saved.dsl")).c_str()), 1) << name;
    }
    ASSERT_EQ(dsltest::runProgram(DSLRENDER_PATH, scratch.path()).exitStatus, 0);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Bytes fromOriginal = dsltest::readFile(scratch / (name + ".wav"));
        ASSERT_EQ(fromOriginal.size(), 88244u);
        EXPECT_TRUE(dsltest::readFile(scratch / (name + "_saved.wav")) == fromOriginal);
    }
}

TEST(Save, aFreshOrResetSampleSavesAsSeventeenBytes)
{
    // Version 2, counts 0, one zeroed envelope, one zeroed generator, no effects.
    const Bytes seventeen = dsltest::fromHex("0200" "000000000000000000" "0000000000" "00");
    dsltest::ScratchDirectory scratch;

    auto sample = std::make_unique<dsl::CSample>();
    ASSERT_EQ(sample->save((scratch / "fresh.dsl").c_str()), 1);
    EXPECT_EQ(dsltest::readFile(scratch / "fresh.dsl"), seventeen);

    sample = loaded(dsltest::fullDescription());
    sample->reset();
    ASSERT_EQ(sample->save((scratch / "reset.dsl").c_str()), 1);
    EXPECT_EQ(dsltest::readFile(scratch / "reset.dsl"), seventeen);
}

TEST(Save, aPathThatCannotBeCreatedFailsAndLeavesNothing)
{
    dsltest::ScratchDirectory scratch;
    auto sample = loaded(dsltest::fullDescription());
    EXPECT_EQ(sample->save((scratch / "missing/sound.dsl").c_str()), -1);
    EXPECT_EQ(sample->save(nullptr), -1);
    EXPECT_EQ(dsltest::listDirectory(scratch.path()), std::vector<std::string>());
}

TEST(Save, aTargetThatIsADirectoryFailsAndStaysAsItWas)
{
    dsltest::ScratchDirectory scratch;
    const std::string target = scratch / "sound.dsl";
    std::filesystem::create_directory(target);
    const Bytes inside{1, 2, 3};
    dsltest::writeFile(target + "/inside", inside);

    EXPECT_EQ(loaded(dsltest::fullDescription())->save(target.c_str()), -1);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(dsltest::listDirectory(target), std::vector<std::string>{"inside"});
    EXPECT_EQ(dsltest::readFile(target + "/inside"), inside);
    EXPECT_EQ(dsltest::listDirectory(scratch.path()), std::vector<std::string>{"sound.dsl"});
}

// Saves in a child process whose files may not grow past limit bytes: the write of the
// byte after that fails with EFBIG (SIGXFSZ is ignored, so it comes back as an error
// instead of ending the process). Returns what save returned, or 0 when the child did
// not get as far as saving.
int saveWithFileSizeLimit(dsl::CSample& sample, const std::string& path, rlim_t limit)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
            ::_exit(0);
        }
        ::_exit(sample.save(path.c_str()) == 1 ? 1 : 2);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return 0;
    }
    return WEXITSTATUS(status) == 1 ? 1 : WEXITSTATUS(status) == 2 ? -1 : 0;
}

TEST(Save, aWriteFailingAtAnyByteKeepsTheOldFile)
{
    const Bytes full = dsltest::fullDescription();
    auto sample = loaded(full);
    dsltest::ScratchDirectory scratch;
    const std::string target = scratch / "sound.dsl";
    const Bytes old = dsltest::fromHex("0100" "000000000000000000" "00ff01b800");
    dsltest::writeFile(target, old);

    // Failing at byte 0 and at every later one shows that no byte's failure is lost.
    for (rlim_t limit = 0; limit < full.size(); ++limit) {
        SCOPED_TRACE("the write of byte " + std::to_string(limit) + " fails");
        ASSERT_EQ(saveWithFileSizeLimit(*sample, target, limit), -1);
        ASSERT_EQ(dsltest::readFile(target), old);
        ASSERT_EQ(dsltest::listDirectory(scratch.path()), std::vector<std::string>{"sound.dsl"});
    }
    // With room for every byte the same save replaces the file: the limit was the failure.
    EXPECT_EQ(saveWithFileSizeLimit(*sample, target, full.size()), 1);
    EXPECT_EQ(dsltest::readFile(target), full);
}

} // namespace
