/*
 * Carries out dump, build, new and mutate, each as a straight run from input to output. Dump and
 * mutate take either form of description as bytes and decode them; build insists on text; new
 * starts from a category and a seed. The three that write a description encode it and hand it to
 * writeResult. Messages go to err, since the result itself may go to standard output.
 */
#include "tool/description_commands.h"

#include "description/binary_codec.h"
#include "design/mutator.h"
#include "design/sound_designer.h"
#include "text/diagnostics.h"
#include "text/text_writer.h"
#include "tool/command_support.h"
#include "tool/output_file.h"
#include "tool/render_commands.h"
#include "tool/tool_commands.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <random>

namespace dsltool {

namespace {

// On the scale of Invocation::amount, so mutate without --amount acts as with --amount 0.1.
constexpr int DEFAULT_AMOUNT = 100; // thousandths

// Any seed will do, as long as it differs from run to run; the system's entropy source
// may be missing, and then the clock serves.
std::uint64_t drawSeed()
{
    // Both opening the device and drawing from it can throw.
    try {
        std::random_device device;
        // Each draw gives an unsigned int, so two are joined into 64 bits. The halves are widened
        // first, as shifting a 32-bit value by 32 is undefined.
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
    InputDescription input;
    if (!readDescription("dump", path, invocation.in, "nothing printed", err, input)) {
        return EXIT_FILE_FAILED;
    }
    return dumpDescription(input, out, err);
}

// Works from input.bytes alone, so a text is shown as it reads after encoding, and the size in the
// heading is that of the encoded bytes.
int dumpDescription(const InputDescription& input, std::ostream& out, std::ostream& err)
{
    const std::string& name = input.name;
    const std::vector<std::uint8_t>& bytes = input.bytes;

    const dsl::DecodedDescription decoded = dsl::decodeDescription(bytes.data(), bytes.size());
    const dsl::Description& description = decoded.description;
    std::vector<std::string> heading = CTextWriter::heading(decoded, bytes.size(), name);
    if (input.form == DescriptionForm::TEXT) {
        // Relies on the heading having at least one line.
        heading[0] += " built from its text";
    }

    std::vector<std::string> problems;
    out << CTextWriter().write(description, heading, problems);
    // Values the text cannot carry back are only warned about; the text is still printed and the
    // status stays EXIT_OK.
    for (const std::string& each : problems) {
        err << "dsltool dump: " << escapeInvisible(name) << ": warning: " << each << "\n";
    }
    // Output is buffered, so a full disk or a closed pipe may show only at the flush; testing the
    // stream before it could report success for lost text.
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
    // Checked before anything is read or written, so that a mistyped -o does not replace the
    // source text with its own binary.
    if (replacesInput(path, invocation.output)) {
        return invocation.fail("the output " + invocation.output + " is the text itself: give -o another file");
    }
    std::string text;
    std::string readProblem;
    if (!readInput(path, invocation.in, text, readProblem)) {
        err << "dsltool build: cannot read " << escapeInvisible(displayName(path)) << ": " << readProblem << "\n";
        return EXIT_FILE_FAILED;
    }
    // Stops here with a hint at dump, rather than letting the text reader report errors on binary
    // data.
    if (formOf(path, text) == DescriptionForm::BINARY) {
        err << "dsltool build: " << escapeInvisible(displayName(path)) << ": this is a binary description, not its text"
            << (path == STANDARD_STREAM ? "" : " (a name ending in .dsl is always read as binary)")
            << "; 'dsltool dump " << escapeInvisible(path) << "' prints its text, nothing written\n";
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
    // One pass both looks for the category and collects the names that the usage message lists.
    for (const std::string& each : CSoundDesigner::categories()) {
        known = known || each == category;
        names += (names.empty() ? "" : ", ") + each;
    }
    if (!known) {
        return invocation.fail("unknown category '" + category + "' (" + names + ")");
    }
    std::uint64_t seed = invocation.seed;
    // Tests hasSeed rather than the value, as 0 is a valid seed. A drawn seed is printed with the
    // category, so that the same sound can be made again.
    if (!invocation.hasSeed) {
        seed = drawSeed();
        err << "dsltool new: " << escapeInvisible(displayOutputName(invocation.output)) << ": made with " << category
            << " --seed " << seed << "\n";
    }
    dsl::Description description;
    CSoundDesigner().design(category, seed, description);
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(description);
    const int status = writeResult("new", invocation.output, bytes.data(), bytes.size(), invocation.out, err);
    // The clipping check follows a successful write and leaves the status alone: a sound that
    // clips is still a result.
    if (status == EXIT_OK) {
        warnIfClipping("new", displayOutputName(invocation.output), bytes, "try a lower amplitude or --seed", err);
    }
    return status;
}

int runMutate(const Invocation& invocation)
{
    std::ostream& err = invocation.err;
    const std::string& path = invocation.inputs[0];
    std::uint64_t seed = invocation.seed;
    // An amount of 0 is valid too, so the flag decides, not the value.
    const int amount = invocation.hasAmount ? invocation.amount : DEFAULT_AMOUNT;
    InputDescription input;
    if (!readDescription("mutate", path, invocation.in, "nothing written", err, input)) {
        return EXIT_FILE_FAILED;
    }
    // Drawn after the input is read, so a failed read announces no seed.
    if (!invocation.hasSeed) {
        seed = drawSeed();
        err << "dsltool mutate: " << escapeInvisible(displayOutputName(invocation.output)) << ": made from "
            << escapeInvisible(input.name) << " with --seed " << seed << "\n";
    }
    // Text input was already encoded by readDescription, so both forms reach the mutator through
    // the same decoder.
    dsl::Description description = dsl::decodeDescription(input.bytes.data(), input.bytes.size()).description;
    CMutator().mutate(description, seed, amount);
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(description);
    const int status = writeResult("mutate", invocation.output, bytes.data(), bytes.size(), invocation.out, err);
    if (status == EXIT_OK) {
        warnIfClipping("mutate", displayOutputName(invocation.output), bytes, "try a lower amplitude or --seed", err);
    }
    return status;
}

} // namespace dsltool
