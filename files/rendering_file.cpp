/*
 * Names a rendering after its input and judges what already stands at that name. The judging runs
 * from cheap to costly: the kind of entry, then its exact size, and only then its first 44 bytes
 * against the constant WAV header. The samples themselves are not compared. CWavWriter::write asks
 * this before it writes, and whyKept words the two refusals.
 */
#include "files/rendering_file.h"

#include "files/wav_writer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dsl {

// The dot is looked for only after the last slash, so "v1.2/bell" comes back whole. A name that
// begins with a dot has an empty stem: "sounds/.bell" gives "sounds/".
std::string stemOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string::size_type dot = path.find('.', nameStart);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string renderingNameFor(const std::string& inputPath)
{
    return stemOf(inputPath) + ".wav";
}

ExistingOutput examineOutput(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return errno == ENOENT ? ExistingOutput::NONE : ExistingOutput::UNREADABLE;
    }
    if (!S_ISREG(status.st_mode)) {
        return ExistingOutput::NOT_REGULAR;
    }
    if (status.st_size != CWavWriter::FILE_SIZE) {
        return ExistingOutput::FOREIGN;
    }
    // O_NOFOLLOW and O_NONBLOCK: a link or FIFO put there since the lstat is neither
    // followed nor waited on.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return errno == ELOOP ? ExistingOutput::NOT_REGULAR : ExistingOutput::UNREADABLE;
    }
    std::array<std::uint8_t, CWavWriter::HEADER_SIZE> head{};
    std::size_t got = 0;
    int error = 0;
    // A read may return fewer bytes than asked, so the loop goes on from got. An interrupted read
    // leaves error at 0 and is tried again.
    while (got < head.size() && error == 0) {
        const ssize_t count = ::read(descriptor, head.data() + got, head.size() - got);
        if (count > 0) {
            got += static_cast<std::size_t>(count);
        } else if (count == 0) {
            break; // shorter than the lstat said: no rendering
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    ::close(descriptor);
    // The close above may change errno, which callers read for UNREADABLE, so the read's own error
    // is put back.
    if (error != 0) {
        errno = error;
        return ExistingOutput::UNREADABLE;
    }
    return got == head.size() && head == CWavWriter::header() ? ExistingOutput::RENDERING : ExistingOutput::FOREIGN;
}

std::string whyKept(ExistingOutput existing, int error)
{
    switch (existing) {
    case ExistingOutput::FOREIGN:
        return "it is not a rendering (a one-second 44100 Hz mono 16-bit WAV of " + std::to_string(CWavWriter::FILE_SIZE)
            + " bytes), so it is kept as it is";
    case ExistingOutput::UNREADABLE:
        return std::string("it cannot be read to tell whether it is a rendering (") + std::strerror(error)
            + "), so it is kept as it is";
    case ExistingOutput::NONE:
    case ExistingOutput::RENDERING:
    case ExistingOutput::NOT_REGULAR:
        break;
    }
    return std::string();
}

} // namespace dsl
