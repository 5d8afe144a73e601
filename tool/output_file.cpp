/*
 * Puts finished bytes wherever a path leads and can tell beforehand whether that would work,
 * giving trouble back as text that is empty when all is well. Writing sorts paths three ways: the
 * caller's stream for "-", a direct write to an existing special file, and replacement of the file
 * at the end of the link chain for the rest. The checks walk the same chain, so they judge the
 * file that would be replaced and not the link. Nothing is remembered between calls, so a check
 * holds only for the moment it runs. Reasons travel in errno, which has to be read before another
 * call changes it.
 */
#include "tool/output_file.h"

#include "files/rendering_file.h"
#include "files/replacing_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dsltool {

namespace {

// As many links as the system itself follows before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;

// Keeps the trailing slash so that a name can be appended as it is: "a/b" gives "a/", "/b" gives
// "/", and "b" gives "".
std::string directoryOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path at the end of the chain of links that starts at path: the file to replace, or
// the name a dangling link points to. "" with errno set when the chain cannot be read.
std::string followLinks(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < MAX_LINKS; ++hop) {
        struct stat information {};
        if (::lstat(current.c_str(), &information) != 0) {
            // A missing name ends the chain successfully: it is the file to create. Other failures
            // leave lstat's errno for the caller.
            return errno == ENOENT ? current : std::string();
        }
        if (!S_ISLNK(information.st_mode)) {
            return current;
        }
        // Some file systems report a link's size as 0, hence PATH_MAX. The extra byte reveals a
        // cut-off target: a 9-character link gets 10 bytes, so a result of 9 is complete and 10
        // may not be.
        std::vector<char> target(static_cast<std::size_t>(information.st_size > 0 ? information.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::string();
        }
        if (static_cast<std::size_t>(length) == target.size()) {
            errno = ENAMETOOLONG; // the link changed while it was read
            return std::string();
        }
        const std::string next(target.data(), static_cast<std::size_t>(length));
        // A relative target counts from the link's own folder: "out/a.wav" pointing to "b.wav"
        // becomes "out/b.wav", while "/tmp/b.wav" replaces the whole path.
        current = !next.empty() && next[0] == '/' ? next : directoryOf(current) + next;
    }
    // Links that point at each other end here too, instead of circling for ever.
    errno = ELOOP;
    return std::string();
}

// Opens without O_CREAT or O_TRUNC, since the caller has just found a device, pipe or the like at
// this path. A write may take only part of the bytes, so the loop advances by what was accepted.
std::string writeDirectly(const std::string& path, const void* data, std::size_t size)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::strerror(errno);
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        // A signal arrived before anything was written, so the same bytes are tried again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // The text is taken before close, which may set errno itself.
            const std::string problem = written < 0 ? std::strerror(errno) : "nothing could be written";
            ::close(descriptor);
            return problem;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    // An error held back until close still counts as a failed write.
    return ::close(descriptor) == 0 ? std::string() : std::string(std::strerror(errno));
}

std::string replaceFile(const std::string& path, const void* data, std::size_t size)
{
    dsl::CReplacingFile file;
    if (!file.open(path) || !file.write(data, size)) {
        // Kept before abandon, whose cleaning up may change errno.
        const int error = errno;
        file.abandon();
        return std::strerror(error);
    }
    switch (file.commit()) {
    case dsl::CReplacingFile::CommitResult::DONE:
        return std::string();
    case dsl::CReplacingFile::CommitResult::LINKED:
        return "it has other hard links, which replacing it would cut off; it is left as it was";
    case dsl::CReplacingFile::CommitResult::CLOSE_FAILED:
    case dsl::CReplacingFile::CommitResult::RENAME_FAILED:
        break;
    }
    return std::strerror(errno);
}

} // namespace

std::string writeOutput(const std::string& path, const void* data, std::size_t size, std::ostream& standardOutput)
{
    if (path == STANDARD_STREAM) {
        standardOutput.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Flushing first brings a failure of buffered bytes into the stream state tested next.
        standardOutput.flush();
        return standardOutput ? std::string() : std::string("standard output cannot be written");
    }
    struct stat information {};
    // stat follows links, so a link to a device is written directly as well. A path that does not
    // exist yet fails here and goes on to the replacement.
    if (::stat(path.c_str(), &information) == 0 && !S_ISREG(information.st_mode)) {
        return S_ISDIR(information.st_mode) ? std::string(std::strerror(EISDIR)) : writeDirectly(path, data, size);
    }
    const std::string target = followLinks(path);
    if (target.empty()) {
        return std::strerror(errno);
    }
    return replaceFile(target, data, size);
}

std::string renderingInTheWay(const std::string& path)
{
    if (path == STANDARD_STREAM) {
        return std::string();
    }
    const std::string target = followLinks(path);
    if (target.empty()) {
        // A chain that cannot be read is not reported here; in writeRendering, writeOutput walks
        // it again and gives the reason.
        return std::string();
    }
    const dsl::ExistingOutput existing = dsl::examineOutput(target);
    // errno is passed on straight after examineOutput, so no call may come between the two.
    return dsl::whyKept(existing, errno);
}

std::string writeRendering(const std::string& path, const void* data, std::size_t size, std::ostream& standardOutput)
{
    const std::string inTheWay = renderingInTheWay(path);
    return inTheWay.empty() ? writeOutput(path, data, size, standardOutput) : inTheWay;
}

namespace {

// The folder and name of the file an output ends at, the folder made absolute (""
// when it cannot be told).
std::string resolvedName(const std::string& path)
{
    const std::string target = followLinks(path);
    if (target.empty()) {
        return std::string();
    }
    const std::string folder = directoryOf(target);
    // The folder is resolved and not the file, which may not exist yet. realpath allocates the
    // result, which is freed below once it is copied.
    char* absolute = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (absolute == nullptr) {
        return std::string();
    }
    // With /tmp as the current folder, "x.wav" and "./x.wav" both become "/tmp/x.wav". In the root
    // folder the slash is doubled, which does no harm because both names compared are built this
    // way.
    const std::string name = std::string(absolute) + "/" + target.substr(folder.size());
    std::free(absolute);
    return name;
}

} // namespace

bool sameOutput(const std::string& first, const std::string& second)
{
    if (first == STANDARD_STREAM || second == STANDARD_STREAM) {
        return first == second;
    }
    struct stat a {};
    struct stat b {};
    // When both exist the inode decides, so two hard links to one file count as the same output.
    // If either is missing, the names are compared instead.
    if (::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    const std::string resolved = resolvedName(first);
    // An empty resolved name must not match another empty one, or two different paths that cannot
    // be resolved would pass for one file.
    return first == second || (!resolved.empty() && resolved == resolvedName(second));
}

std::string cannotWrite(const std::string& path)
{
    if (path == STANDARD_STREAM) {
        return std::string();
    }
    struct stat information {};
    if (::stat(path.c_str(), &information) == 0) {
        if (S_ISDIR(information.st_mode)) {
            return std::strerror(EISDIR);
        }
        // Special files are written in place, so their own permission matters and not their
        // folder's.
        if (!S_ISREG(information.st_mode)) {
            return ::access(path.c_str(), W_OK) == 0 ? std::string() : std::string(std::strerror(errno));
        }
    }
    const std::string target = followLinks(path);
    if (target.empty()) {
        return std::strerror(errno);
    }
    // A regular file is replaced by a new file in its folder, which must take one.
    const std::string folder = directoryOf(target);
    const char* where = folder.empty() ? "." : folder.c_str();
    struct stat folderInformation {};
    if (::stat(where, &folderInformation) != 0) {
        return "its folder cannot be used: " + std::string(std::strerror(errno));
    }
    if (!S_ISDIR(folderInformation.st_mode)) {
        return "its folder cannot be used: " + std::string(std::strerror(ENOTDIR));
    }
    // Creating and renaming an entry needs both write and search permission on the folder.
    if (::access(where, W_OK | X_OK) != 0) {
        return "its folder cannot be written: " + std::string(std::strerror(errno));
    }
    return std::string();
}

bool replacesInput(const std::string& input, const std::string& output)
{
    if (input == STANDARD_STREAM || output == STANDARD_STREAM) {
        return false;
    }
    struct stat in {};
    struct stat out {};
    // An output that does not exist yet replaces nothing. The input must be a regular file, so
    // reading and writing the same terminal is allowed.
    return ::stat(input.c_str(), &in) == 0 && ::stat(output.c_str(), &out) == 0 && S_ISREG(in.st_mode)
        && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

} // namespace dsltool
