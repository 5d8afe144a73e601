#include "app/render_job.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace dsl {

namespace {

// Reads at most the job's buffer of input; a longer file's tail lies past any layout.
// With refuseLinks a symbolic link is not opened (LINK). On failure errno is set.
ReadResult readInput(const std::string& path, RenderJob& job, bool refuseLinks)
{
    job.size = 0;
    // Non-blocking, so that a FIFO with no writer cannot stall the batch; it has no
    // effect on a regular file.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
#if defined(O_NOFOLLOW)
    if (refuseLinks) {
        flags |= O_NOFOLLOW;
    }
#endif
    const int descriptor = ::open(path.c_str(), flags);
    if (descriptor < 0) {
        // O_NOFOLLOW fails with ELOOP on a link (EMLINK on some systems).
        return refuseLinks && (errno == ELOOP || errno == EMLINK) ? ReadResult::LINK : ReadResult::OPEN_FAILED;
    }
    std::array<unsigned char, INPUT_BUFFER_SIZE>& buffer = job.input;
    while (job.size < buffer.size()) {
        const ssize_t got = ::read(descriptor, buffer.data() + job.size, buffer.size() - job.size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int savedError = errno;
            ::close(descriptor);
            errno = savedError;
            return ReadResult::READ_FAILED;
        }
        if (got == 0) {
            break;
        }
        job.size += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    return ReadResult::READ;
}

} // namespace

std::string pathIn(const std::string& directory, const std::string& name)
{
    if (directory.empty() || directory == ".") {
        return name;
    }
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

CRenderWorker::CRenderWorker(const std::string& directory)
    : directory(directory), sample(std::make_unique<CSample>()), writer(std::make_unique<CWavWriter>())
{
}

void keepUntilExit(std::unique_ptr<CRenderWorker> worker)
{
    static std::mutex keptLock;
    static auto* kept = new std::vector<std::unique_ptr<CRenderWorker>>();
    const std::lock_guard<std::mutex> lock(keptLock);
    kept->push_back(std::move(worker));
}

ReadResult CRenderWorker::read(RenderJob& job, bool refuseLinks)
{
    job.read = readInput(pathIn(directory, job.name), job, refuseLinks);
    job.readError = job.read == ReadResult::READ ? 0 : errno;
    return job.read;
}

void CRenderWorker::collectProblem(void* job, const char* text)
{
    static_cast<RenderJob*>(job)->problems.emplace_back(text);
}

void CRenderWorker::render(RenderJob& job)
{
    job.problems.clear();
    sample->setMessageHandler(collectProblem, &job);
    // The size keeps a short description from reading past its bytes: they read as zeros.
    sample->load(job.input.data(), job.size);
    sample->render();
    sample->setMessageHandler(nullptr, nullptr);
    job.clipped = sample->mixer.getClippedCount();
}

void CRenderWorker::write(RenderJob& job)
{
    job.written = writer->write(pathIn(directory, job.outputName), sample->getOutput(), sample->getOutputSize());
}

} // namespace dsl
