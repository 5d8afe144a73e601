#include "tool/description_commands.h"

#include "description/binary_codec.h"
#include "design/mutator.h"
#include "design/sound_designer.h"
#include "text/diagnostics.h"
#include "text/text_writer.h"
#include "tool/command_support.h"
#include "tool/render_commands.h"
#include "tool/tool_commands.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <random>

namespace dsltool {

namespace {

constexpr int DEFAULT_AMOUNT = 100; // thousandths

// Any seed will do, as long as it differs from run to run; the system's entropy source
// may be missing, and then the clock serves.
std::uint64_t drawSeed()
{
    try {
        std::random_device device;
        const std::uint64_t high = device();
        const std::uint64_t low = device();
        return (high << 32) ^ low;
    } catch (const std::exception&) {
        return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
            ^ static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
}

} // namespace

int runDump(const Invocation& invocation)
{
    std::ostream& out = invocation.out;
    std::ostream& err = invocation.err;
    const std::string& path = invocation.inputs[0];
    const std::string name = displayName(path);
    std::string bytes;
    std::string readProblem;
    if (!readInput(path, invocation.in, bytes, readProblem)) {
        err << "dsltool dump: cannot read " << escapeInvisible(name) << ": " << readProblem << "\n";
        return EXIT_FILE_FAILED;
    }

    const dsl::DecodedDescription decoded
        = dsl::decodeDescription(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const dsl::Description& description = decoded.description;
    std::vector<std::string> heading = {
        name + ": version " + std::to_string(description.version) + ", " + std::to_string(bytes.size()) + " bytes"};
    if (description.version != dsl::EFFECTS_VERSION) {
        heading.push_back("version " + std::to_string(description.version)
            + " has no effects section; build writes version 2 with the effects off");
    }
    const std::size_t declared = decoded.declaredLength;
    if (bytes.size() < declared) {
        heading.push_back("the file ends " + std::to_string(declared - bytes.size())
            + " bytes before its layout does; the renderer reads the missing bytes as 0");
    } else if (bytes.size() > declared) {
        heading.push_back("the " + std::to_string(bytes.size() - declared)
            + " bytes after the description are ignored, and build does not write them");
    }
    if (decoded.findings.contains(dsl::Finding::Kind::EXTRA_ENVELOPE)
        || decoded.findings.contains(dsl::Finding::Kind::EXTRA_GENERATOR)) {
        heading.push_back("it declares more than 8 envelopes or generators; the renderer uses the first 8 of each");
    }
    heading.push_back("dsltool build FILE.txt -o FILE.dsl writes it back");

    std::vector<std::string> problems;
    out << CTextWriter().write(description, heading, problems);
    for (const std::string& each : problems) {
        err << "dsltool dump: " << escapeInvisible(name) << ": warning: " << each << "\n";
    }
    out.flush();
    if (!out) {
        err << "dsltool dump: cannot write the text to standard output\n";
        return EXIT_FILE_FAILED;
    }
    return EXIT_OK;
}

int runBuild(const Invocation& invocation)
{
    std::ostream& err = invocation.err;
    const std::string& path = invocation.inputs[0];
    std::string text;
    std::string readProblem;
    if (!readInput(path, invocation.in, text, readProblem)) {
        err << "dsltool build: cannot read " << escapeInvisible(displayName(path)) << ": " << readProblem << "\n";
        return EXIT_FILE_FAILED;
    }
    std::vector<std::uint8_t> bytes;
    if (!buildText("build", displayName(path), text, bytes, "nothing written", err)) {
        return EXIT_FILE_FAILED;
    }
    return writeResult("build", invocation.output, bytes.data(), bytes.size(), invocation.out, err);
}

int runNew(const Invocation& invocation)
{
    std::ostream& err = invocation.err;
    const std::string& category = invocation.inputs[0];
    bool known = false;
    std::string names;
    for (const std::string& each : CSoundDesigner::categories()) {
        known = known || each == category;
        names += (names.empty() ? "" : ", ") + each;
    }
    if (!known) {
        return invocation.fail("unknown category '" + category + "' (" + names + ")");
    }
    std::uint64_t seed = invocation.seed;
    if (!invocation.hasSeed) {
        seed = drawSeed();
        err << "dsltool new: " << category << " --seed " << seed << "\n";
    }
    dsl::Description description;
    CSoundDesigner().design(category, seed, description);
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(description);
    const int status = writeResult("new", invocation.output, bytes.data(), bytes.size(), invocation.out, err);
    if (status == EXIT_OK) {
        warnIfClipping("new", invocation.output, bytes, err);
    }
    return status;
}

int runMutate(const Invocation& invocation)
{
    std::ostream& err = invocation.err;
    const std::string& path = invocation.inputs[0];
    std::uint64_t seed = invocation.seed;
    const int amount = invocation.hasAmount ? invocation.amount : DEFAULT_AMOUNT;
    std::string contents;
    std::string readProblem;
    if (!readInput(path, invocation.in, contents, readProblem)) {
        err << "dsltool mutate: cannot read " << escapeInvisible(displayName(path)) << ": " << readProblem << "\n";
        return EXIT_FILE_FAILED;
    }
    if (!invocation.hasSeed) {
        seed = drawSeed();
        err << "dsltool mutate: --seed " << seed << "\n";
    }
    dsl::Description description
        = dsl::decodeDescription(reinterpret_cast<const unsigned char*>(contents.data()), contents.size()).description;
    CMutator().mutate(description, seed, amount);
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(description);
    const int status = writeResult("mutate", invocation.output, bytes.data(), bytes.size(), invocation.out, err);
    if (status == EXIT_OK) {
        warnIfClipping("mutate", invocation.output, bytes, err);
    }
    return status;
}

} // namespace dsltool
