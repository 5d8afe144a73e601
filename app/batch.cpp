#include "app/batch.h"

#include "sample/sample.h"
#include "files/wav_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace dsl {

// The first INPUT_BUFFER_SIZE bytes of a file hold the longest layout, so the bytes the
// program leaves unread could not change what it renders: a file renders as its bytes do
// in memory, however long it is.
static_assert(LONGEST_LAYOUT <= INPUT_BUFFER_SIZE, "the input buffer holds every layout");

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

bool findDescriptions(const std::string& directory, const std::string* after, std::size_t limit,
    std::vector<std::string>& names)
{
    names.clear();
    if (limit == 0) {
        return true;
    }
    std::error_code error;
    std::filesystem::directory_iterator entry(directory.empty() ? "." : directory, error);
    if (error) {
        return false;
    }
    // names is kept as a heap with the greatest name on top, so that each later name
    // below it takes its place once the limit is reached.
    // A failure part way through ends the search quietly with what was found.
    for (; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (endsWithDsl(name) && (after == nullptr || name > *after)) {
            if (names.size() < limit) {
                names.push_back(std::move(name));
                std::push_heap(names.begin(), names.end());
            } else if (name < names.front()) {
                std::pop_heap(names.begin(), names.end());
                names.back() = std::move(name);
                std::push_heap(names.begin(), names.end());
            }
        }
        if (error) {
            break;
        }
    }
    std::sort_heap(names.begin(), names.end());
    return true;
}

std::string outputNameFor(const std::string& inputName)
{
    return inputName.substr(0, inputName.find('.')) + ".wav";
}

// Renders the named inputs in order. Returns false, having printed why, when an input
// cannot be read, which ends the run; a failed output sets status to 1 and the run goes on.
bool renderNames(const std::string& directory, const std::vector<std::string>& names,
    std::array<unsigned char, INPUT_BUFFER_SIZE>& input, CSample& sample, CWavWriter& writer, std::FILE* console,
    int& status)
{
    for (const std::string& name : names) {
        // Zeroed for every file, so a short description reads zeros where its bytes end.
        input.fill(0);
        std::size_t size = 0;
        bool openFailed = false;
        if (!readInput(pathIn(directory, name), input, size, openFailed)) {
            if (openFailed) {
                std::fprintf(console, "Could not open file (error %d)\n", errno);
            } else {
                std::fprintf(console, "Error during reading (error %d)\n", errno);
            }
            std::fflush(console);
            return false;
        }
        sample.load(input.data(), size);
        sample.render();
        if (!writer.writeWav(pathIn(directory, outputNameFor(name)), sample.getOutput(), sample.getOutputSize(),
                console)) {
            status = 1;
        }
    }
    return true;
}

int renderDirectory(const std::string& directory, std::FILE* console)
{
    // The names are taken a window at a time, the next DESCRIPTION_WINDOW in byte order
    // after the last one rendered, so the memory the run needs does not grow with the
    // number of files. A name added while the run goes on is rendered if it sorts after
    // the last one rendered.
    std::vector<std::string> names;
    names.reserve(DESCRIPTION_WINDOW);
    if (!findDescriptions(directory, nullptr, DESCRIPTION_WINDOW, names) || names.empty()) {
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
    std::string last;
    while (!names.empty()) {
        if (!renderNames(directory, names, *input, *sample, *writer, console, status)) {
            return 1;
        }
        if (names.size() < DESCRIPTION_WINDOW) {
            break; // that window held every name that was left
        }
        last = names.back();
        // A directory that can no longer be searched ends the run with what was rendered.
        if (!findDescriptions(directory, &last, DESCRIPTION_WINDOW, names)) {
            break;
        }
    }
    return status;
}

} // namespace dsl
