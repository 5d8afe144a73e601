#pragma once

// A file written under a temporary name in its target's directory and renamed over the
// target only once it is complete. Until then an existing target keeps its old bytes;
// a failed or abandoned write removes the temporary file and leaves nothing behind.
// Renaming replaces a symbolic link itself, never the file it points to.

#include <cstddef>
#include <string>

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
    // file is removed, errno is set and the result tells which step failed.
    enum class CommitResult { DONE, CLOSE_FAILED, RENAME_FAILED };
    CommitResult commit();
    // Removes the temporary file; errno is left as it was.
    void abandon();
    bool isOpen() const { return descriptor >= 0; }

private:
    std::string targetPath;
    std::string temporaryPath;
    int descriptor = -1;
};

} // namespace dsl
