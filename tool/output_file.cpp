#include "tool/output_file.h"

#include "files/replacing_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dsltool {

namespace {

// As many links as the system itself follows before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;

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
            return errno == ENOENT ? current : std::string();
        }
        if (!S_ISLNK(information.st_mode)) {
            return current;
        }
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
        current = !next.empty() && next[0] == '/' ? next : directoryOf(current) + next;
    }
    errno = ELOOP;
    return std::string();
}

std::string writeDirectly(const std::string& path, const void* data, std::size_t size)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::strerror(errno);
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const std::string problem = written < 0 ? std::strerror(errno) : "nothing could be written";
            ::close(descriptor);
            return problem;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return ::close(descriptor) == 0 ? std::string() : std::string(std::strerror(errno));
}

std::string replaceFile(const std::string& path, const void* data, std::size_t size)
{
    dsl::CReplacingFile file;
    if (!file.open(path) || !file.write(data, size)) {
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
        standardOutput.flush();
        return standardOutput ? std::string() : std::string("standard output cannot be written");
    }
    struct stat information {};
    if (::stat(path.c_str(), &information) == 0 && !S_ISREG(information.st_mode)) {
        return S_ISDIR(information.st_mode) ? std::string(std::strerror(EISDIR)) : writeDirectly(path, data, size);
    }
    const std::string target = followLinks(path);
    if (target.empty()) {
        return std::strerror(errno);
    }
    return replaceFile(target, data, size);
}

bool replacesInput(const std::string& input, const std::string& output)
{
    if (input == STANDARD_STREAM || output == STANDARD_STREAM) {
        return false;
    }
    struct stat in {};
    struct stat out {};
    return ::stat(input.c_str(), &in) == 0 && ::stat(output.c_str(), &out) == 0 && S_ISREG(in.st_mode)
        && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

} // namespace dsltool
