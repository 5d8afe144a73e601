#include "app/batch.h"

#include "app/sample.h"
#include "app/wav_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace dsl {

namespace {

bool endsWithDsl(const std::string& name)
{
    static const char suffix[] = ".dsl";
    if (name.size() < 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        char c = name[name.size() - 4 + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

std::string pathIn(const std::string& directory, const std::string& name)
{
    if (directory.empty() || directory == ".") {
        return name;
    }
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Reads at most buffer.size() bytes; a longer file's tail lies past any layout. False
// with errno set when the file cannot be opened (openFailed) or read.
bool readInput(const std::string& path, std::array<unsigned char, INPUT_BUFFER_SIZE>& buffer, std::size_t& size,
    bool& openFailed)
{
    size = 0;
    openFailed = false;
    // Non-blocking, so that a FIFO with no writer cannot stall the batch; it has no
    // effect on a regular file.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        openFailed = true;
        return false;
    }
    while (size < buffer.size()) {
        const ssize_t got = ::read(descriptor, buffer.data() + size, buffer.size() - size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int savedError = errno;
            ::close(descriptor);
            errno = savedError;
            return false;
        }
        if (got == 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    return true;
}

} // namespace

bool findDescriptions(const std::string& directory, std::vector<std::string>& names)
{
    names.clear();
    std::error_code error;
    std::filesystem::directory_iterator entry(directory.empty() ? "." : directory, error);
    if (error) {
        return false;
    }
    // A failure part way through ends the search quietly with what was found.
    for (; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (endsWithDsl(name)) {
            names.push_back(std::move(name));
        }
        if (error) {
            break;
        }
    }
    std::sort(names.begin(), names.end());
    return true;
}

std::string outputNameFor(const std::string& inputName)
{
    return inputName.substr(0, inputName.find('.')) + ".wav";
}

int renderDirectory(const std::string& directory, std::FILE* console)
{
    std::vector<std::string> names;
    if (!findDescriptions(directory, names) || names.empty()) {
        std::fputs("No samples found!", console);
        std::fflush(console);
        return 0;
    }

    // One sample, one input buffer and one writer serve every file: loading resets the
    // sample completely, so each file renders exactly as it would in a fresh one.
    auto input = std::make_unique<std::array<unsigned char, INPUT_BUFFER_SIZE>>();
    auto sample = std::make_unique<CSample>();
    auto writer = std::make_unique<CWavWriter>();

    int status = 0;
    for (const std::string& name : names) {
        // Zeroed for every file, so a short description reads zeros where its bytes end.
        input->fill(0);
        std::size_t size = 0;
        bool openFailed = false;
        if (!readInput(pathIn(directory, name), *input, size, openFailed)) {
            if (openFailed) {
                std::fprintf(console, "Could not open file (error %d)\n", errno);
            } else {
                std::fprintf(console, "Error during reading (error %d)\n", errno);
            }
            std::fflush(console);
            return 1;
        }
        sample->load(input->data(), size);
        sample->render();
        if (!writer->writeWav(pathIn(directory, outputNameFor(name)), sample->getOutput(), sample->getOutputSize(),
                console)) {
            status = 1;
        }
    }
    return status;
}

} // namespace dsl
