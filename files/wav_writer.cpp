/*
 * Turns samples into the bytes of a WAV file and puts them at a name without harming a file that
 * is no rendering. A write examines the target, assembles header and samples in the writer's
 * buffer, then takes them through CReplacingFile's open, write and commit. The first step that
 * fails ends the write and is returned with its errno. The buffer and the replacing file are
 * reused from one write to the next, so one writer serves one thread at a time.
 */
#include "files/wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dsl {

namespace {

std::array<std::uint8_t, CWavWriter::HEADER_SIZE> makeHeader()
{
    // The three lambdas share at, so the order of the calls below is the file's layout. Nine
    // 4-byte and four 2-byte fields fill the 44 bytes exactly; one more would run past the array.
    std::array<std::uint8_t, CWavWriter::HEADER_SIZE> bytes{};
    std::size_t at = 0;
    auto text = [&](const char* fourCharacters) {
        for (int i = 0; i < 4; ++i) {
            bytes[at++] = static_cast<std::uint8_t>(fourCharacters[i]);
        }
    };
    // Lowest byte first: 88200 is 0x00015888 and is stored as 88 58 01 00.
    auto little32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes[at++] = static_cast<std::uint8_t>((value >> shift) & 0xFFu);
        }
    };
    auto little16 = [&](std::uint32_t value) {
        bytes[at++] = static_cast<std::uint8_t>(value & 0xFFu);
        bytes[at++] = static_cast<std::uint8_t>((value >> 8) & 0xFFu);
    };
    text("RIFF");
    little32(36 + CWavWriter::DATA_SIZE); // the file's length minus 8
    text("WAVE");
    text("fmt ");
    little32(16);
    little16(1); // PCM
    little16(1); // one channel
    little32(SAMPLE_RATE);
    little32(SAMPLE_RATE * 2); // bytes per second
    little16(2);               // bytes per frame
    little16(16);              // bits per sample
    text("data");
    little32(CWavWriter::DATA_SIZE);
    return bytes;
}

} // namespace

const std::array<std::uint8_t, CWavWriter::HEADER_SIZE>& CWavWriter::header()
{
    static const std::array<std::uint8_t, HEADER_SIZE> bytes = makeHeader();
    return bytes;
}

CWavWriter::CWavWriter() : fileBytes(allocateZeroed<std::uint8_t>(FILE_SIZE)) {}

void CWavWriter::assemble(const std::int16_t* samples, int size, std::uint8_t* fileBytes)
{
    const std::array<std::uint8_t, HEADER_SIZE>& head = header();
    std::copy(head.begin(), head.end(), fileBytes);
    // size counts bytes, not samples: 2001 gives 1000 samples, the odd byte being dropped. A
    // negative size or null samples give 0, and anything above DATA_SIZE gives one full second.
    const int sampleCount = samples != nullptr ? std::clamp(size, 0, DATA_SIZE) / 2 : 0;
    std::uint8_t* data = fileBytes + HEADER_SIZE;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A little-endian host stores each 16-bit two's complement sample as its low byte, then
    // its high byte: exactly the bytes the loop below writes, so a copy gives them.
    if (sampleCount > 0) {
        std::memcpy(data, samples, static_cast<std::size_t>(sampleCount) * 2);
    }
    // The writer's buffer still holds the previous file, so without this fill a shorter sound
    // would end with the tail of the one before.
    std::fill(data + 2 * sampleCount, data + DATA_SIZE, std::uint8_t{0});
#else
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        const std::uint16_t bits = i < sampleCount ? static_cast<std::uint16_t>(samples[i]) : 0;
        data[2 * i] = static_cast<std::uint8_t>(bits & 0xFFu);
        data[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
#endif
}

CWavWriter::Outcome CWavWriter::write(const std::string& outputName, const std::int16_t* samples, int size)
{
    const ExistingOutput existing = examineOutput(outputName);
    if (existing == ExistingOutput::FOREIGN || existing == ExistingOutput::UNREADABLE) {
        // errno still stems from examineOutput here; any call placed in between could overwrite
        // it. For FOREIGN it means nothing, so 0 is stored.
        return {Outcome::Step::KEPT, existing == ExistingOutput::UNREADABLE ? errno : 0, existing};
    }
    assemble(samples, size, fileBytes.get());
    if (!file.open(outputName)) {
        return {Outcome::Step::CREATE, errno};
    }
    if (!file.write(fileBytes.get(), FILE_SIZE)) {
        const int error = errno;
        file.abandon();
        return {Outcome::Step::WRITE, error};
    }
    // A commit that fails has already removed the temporary file, so no abandon is needed here,
    // unlike after a failed write.
    switch (file.commit()) {
    case CReplacingFile::CommitResult::DONE:
        return {};
    case CReplacingFile::CommitResult::CLOSE_FAILED:
        return {Outcome::Step::CLOSE, errno};
    case CReplacingFile::CommitResult::RENAME_FAILED:
    case CReplacingFile::CommitResult::LINKED:
        // The target exists but cannot be replaced, as when it is a directory or has
        // other hard links (EMLINK).
        return {Outcome::Step::REPLACE, errno};
    }
    return {Outcome::Step::CLOSE, errno};
}

std::string CWavWriter::consoleMessage(const Outcome& outcome)
{
    switch (outcome.failed) {
    case Outcome::Step::DONE:
    case Outcome::Step::KEPT:
        return std::string();
    case Outcome::Step::WRITE:
    case Outcome::Step::CLOSE:
        return "Error during WAV writing!";
    case Outcome::Step::CREATE:
    case Outcome::Step::REPLACE:
        break;
    }
    // The text takes at most 40 characters, even with an 11-character negative number, so it is
    // never cut.
    char text[64];
    std::snprintf(text, sizeof text, "Could not open file (error %d)\n", outcome.error);
    return text;
}

// A kept file also returns false, but prints nothing. A caller that wants to tell the reason calls
// write and passes the outcome's existing and error to whyKept.
bool CWavWriter::writeWav(const std::string& outputName, const std::int16_t* samples, int size, std::FILE* console)
{
    const Outcome outcome = write(outputName, samples, size);
    if (outcome.failed == Outcome::Step::DONE) {
        return true;
    }
    std::fputs(consoleMessage(outcome).c_str(), console);
    std::fflush(console);
    return false;
}

} // namespace dsl
