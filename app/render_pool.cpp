#include "app/render_pool.h"

#include <system_error>

namespace dsl {

namespace {

// Jobs under way per thread: enough that the threads go on with later inputs while the
// caller waits for a slow one to print it.
constexpr std::size_t JOBS_PER_THREAD = 16;

} // namespace

CRenderPool::CRenderPool(const std::string& directory, unsigned threads)
    : directory(directory), threadLimit(threads), slots(JOBS_PER_THREAD * threads + 1)
{
    workers.reserve(threads);
    this->threads.reserve(threads);
}

CRenderPool::~CRenderPool()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    jobStarted.notify_all();
    for (std::thread& each : threads) {
        each.join();
    }
    // Freed once the threads are gone, so that giving back their memory need not stop
    // threads still rendering on other processors.
    workers.clear();
}

RenderJob& CRenderPool::nextJob(const Done& done)
{
    // What is done is printed as soon as the caller gets to it; only when every job is
    // under way does the caller wait, for the oldest.
    handOutDone(done, false);
    while (startedCount - handedOutCount == slots.size()) {
        handOutDone(done, true);
    }
    return slotOf(startedCount).job;
}

void CRenderPool::start(RenderJob& job)
{
    Slot& slot = slotOf(startedCount);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        slot.sequence = startedCount;
        slot.done = false;
        slot.waitsForPrevious = startedCount > 0 && job.outputName == lastOutputName;
        ++startedCount;
    }
    lastOutputName = job.outputName;
    // Threads start as the first jobs come, so a short run starts few.
    if (threads.size() < threadLimit && threads.size() < startedCount) {
        // Made here, so that the threads already under way never wait for its memory to be
        // mapped; each thread touches its worker's memory first.
        workers.push_back(std::make_unique<CRenderWorker>(directory));
        try {
            CRenderWorker* worker = workers.back().get();
            threads.emplace_back([this, worker] { work(*worker); });
        } catch (const std::system_error&) {
            workers.pop_back();
            threadLimit = static_cast<unsigned>(threads.size()); // no more can be had
        }
    }
    if (threads.empty()) {
        const std::lock_guard<std::mutex> lock(mutex);
        ++takenCount;
        runHere(slot);
        return;
    }
    jobStarted.notify_one();
}

void CRenderPool::runHere(Slot& slot)
{
    if (!ownWorker) {
        ownWorker = std::make_unique<CRenderWorker>(directory);
    }
    ownWorker->render(slot.job);
    ownWorker->write(slot.job);
    slot.done = true;
}

void CRenderPool::finishAll(const Done& done)
{
    while (handedOutCount < startedCount) {
        handOutDone(done, true);
    }
}

bool CRenderPool::isDone(std::uint64_t sequence)
{
    const Slot& slot = slotOf(sequence);
    return slot.sequence != sequence || slot.done;
}

void CRenderPool::handOutDone(const Done& done, bool waitForOldest)
{
    std::uint64_t end = handedOutCount;
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (waitForOldest) {
            oldestDone.wait(lock, [&] { return slotOf(handedOutCount).done; });
        }
        while (end < startedCount && slotOf(end).done) {
            ++end;
        }
    }
    // Nothing else touches a finished job until it is handed out and started again.
    for (std::uint64_t sequence = handedOutCount; sequence < end; ++sequence) {
        done(slotOf(sequence).job);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    handedOutCount = end;
}

void CRenderPool::work(CRenderWorker& worker)
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        jobStarted.wait(lock, [&] { return stopping || takenCount < startedCount; });
        if (takenCount == startedCount) {
            return; // stopping, and nothing left
        }
        const std::uint64_t sequence = takenCount++;
        Slot& slot = slotOf(sequence);
        const bool waitsForPrevious = slot.waitsForPrevious;
        lock.unlock();
        worker.render(slot.job);
        lock.lock();
        if (waitsForPrevious) {
            ++waitingForPrevious;
            previousDone.wait(lock, [&] { return isDone(sequence - 1); });
            --waitingForPrevious;
        }
        lock.unlock();
        worker.write(slot.job);
        lock.lock();
        slot.done = true;
        // Only the oldest job lets the caller go on.
        if (sequence == handedOutCount) {
            oldestDone.notify_one();
        }
        if (waitingForPrevious > 0) {
            previousDone.notify_all();
        }
    }
}

} // namespace dsl
