#pragma once

// A file written under a temporary name in its target's directory and renamed over the
// target only once it is complete. Until then an existing target keeps its old bytes;
// a failed or abandoned write removes the temporary file and leaves nothing behind.
// Renaming replaces a symbolic link itself, never the file it points to. A replaced
// regular file keeps its permissions; one with other hard links is never replaced.

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace dsl {

class CReplacingFile {
public:
    CReplacingFile() = default;
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;
    ~CReplacingFile();

    // Creates the temporary file; false with errno set when it cannot be created.
    bool open(const std::string& targetPath);
    // Writes all of data; false with errno set on failure.
    bool write(const void* data, std::size_t size);
    // Closes the temporary file and renames it over the target. On failure the temporary
    // file is removed, errno is set and the result tells which step failed: LINKED (errno
    // EMLINK) when the target is a regular file with more than one hard link.
    enum class CommitResult { DONE, CLOSE_FAILED, RENAME_FAILED, LINKED };
    CommitResult commit();
    // Removes the temporary file; errno is left as it was.
    void abandon();
    bool isOpen() const { return descriptor >= 0; }

private:
    // What stands at the target's name before the rename, held open until it is gone.
    class ReplacedFile {
    public:
        explicit ReplacedFile(const std::string& path);
        ~ReplacedFile();
        ReplacedFile(const ReplacedFile&) = delete;
        ReplacedFile& operator=(const ReplacedFile&) = delete;

        bool isRegular() const;
        nlink_t linkCount() const { return status.st_nlink; }
        mode_t permissions() const { return status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO); }

    private:
        struct stat status {};
        bool found = false;
        int handle = -1;
    };

    std::string targetPath;
    std::string temporaryPath;
    int descriptor = -1;
};

} // namespace dsl
