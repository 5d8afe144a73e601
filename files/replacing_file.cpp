#include "files/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dsl {

namespace {

// Distinguishes the temporary files of one process; the process id tells processes apart.
// Atomic, because samples saved on separate threads each take a number.
std::atomic<unsigned long> temporaryCounter{0};

std::string directoryPrefix(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

CReplacingFile::~CReplacingFile()
{
    abandon();
}

bool CReplacingFile::open(const std::string& target)
{
    abandon();
    targetPath = target;
    // Up to a few names are tried in case a stale temporary file of the same name exists;
    // O_EXCL never opens an existing file or follows a link left in its place.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The name is short whatever the target's length, so it always fits the file system.
        temporaryPath = directoryPrefix(target) + ".dsl-" + std::to_string(::getpid()) + "-"
            + std::to_string(temporaryCounter++) + ".tmp";
        descriptor = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    temporaryPath.clear();
    return false;
}

bool CReplacingFile::write(const void* data, std::size_t size)
{
    if (descriptor < 0) {
        errno = EBADF;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

CReplacingFile::CommitResult CReplacingFile::commit()
{
    if (descriptor < 0) {
        errno = EBADF;
        return CommitResult::CLOSE_FAILED;
    }
    // The file the rename replaces stays open until after the rename: dropping its last
    // name then frees nothing, and its pages are given back at the close, outside the
    // directory's lock, which every other file created or renamed there waits for.
    const ReplacedFile replaced(targetPath);
    if (replaced.isRegular()) {
        if (replaced.linkCount() > 1) {
            // Replacing it would cut its other names off with the old bytes; writing it in
            // place could leave it half written. It is left as it is.
            abandon();
            errno = EMLINK;
            return CommitResult::LINKED;
        }
        // Its permissions, without set-user-ID and set-group-ID, which writing a file
        // clears as well.
        if (::fchmod(descriptor, replaced.permissions()) != 0) {
            abandon();
            return CommitResult::CLOSE_FAILED;
        }
    }
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0) {
        abandon();
        return CommitResult::CLOSE_FAILED;
    }
    if (std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
        abandon();
        return CommitResult::RENAME_FAILED;
    }
    temporaryPath.clear();
    return CommitResult::DONE;
}

CReplacingFile::ReplacedFile::ReplacedFile(const std::string& path)
{
#if defined(O_PATH)
    // O_PATH opens without reading or any permission on the file itself; O_NOFOLLOW opens
    // a symbolic link as itself, which the rename replaces.
    handle = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    found = handle >= 0 && ::fstat(handle, &status) == 0;
#else
    found = ::lstat(path.c_str(), &status) == 0;
#endif
}

CReplacingFile::ReplacedFile::~ReplacedFile()
{
    if (handle >= 0) {
        const int savedError = errno;
        ::close(handle);
        errno = savedError;
    }
}

bool CReplacingFile::ReplacedFile::isRegular() const
{
    return found && S_ISREG(status.st_mode);
}

void CReplacingFile::abandon()
{
    const int savedError = errno;
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (!temporaryPath.empty()) {
        ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
    errno = savedError;
}

} // namespace dsl
