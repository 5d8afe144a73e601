#include "app/render_pool.h"

#include <system_error>

namespace dsl {

namespace {

// Jobs under way per thread: enough that the threads go on with later inputs while the
// caller waits for a slow one to print it.
constexpr std::size_t JOBS_PER_THREAD = 16;

} // namespace

CRenderPool::CRenderPool(const std::string& directory, unsigned threads, bool memoryToExit)
    : directory(directory), threadLimit(threads), memoryToExit(memoryToExit), slots(JOBS_PER_THREAD * threads + 1)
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
    // threads still rendering on other processors; or not at all, when the process's exit
    // does it at once (freeing 3 MB a thread is a few milliseconds, one after the other).
    if (memoryToExit) {
        for (std::unique_ptr<CRenderWorker>& each : workers) {
            keepUntilExit(std::move(each));
        }
        if (ownWorker) {
            keepUntilExit(std::move(ownWorker));
        }
    }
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
        slot.readable = false;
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
        // Every job before this one is done, so it runs here at once.
        if (!ownWorker) {
            ownWorker = std::make_unique<CRenderWorker>(directory);
        }
        std::unique_lock<std::mutex> lock(mutex);
        ++takenCount;
        runJob(*ownWorker, slot, lock);
        return;
    }
    jobStarted.notify_one();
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
        runJob(worker, slotOf(takenCount++), lock);
    }
}

template <typename Condition>
void CRenderPool::waitForEarlierJobs(std::unique_lock<std::mutex>& lock, Condition condition)
{
    if (!condition()) {
        ++waitingForEarlierJobs;
        earlierJobs.wait(lock, condition);
        --waitingForEarlierJobs;
    }
}

void CRenderPool::runJob(CRenderWorker& worker, Slot& slot, std::unique_lock<std::mutex>& lock)
{
    const std::uint64_t sequence = slot.sequence;
    RenderJob& job = slot.job;
    lock.unlock();
    ReadResult read = worker.read(job, true);
    if (read == ReadResult::LINK) {
        lock.lock();
        waitForEarlierJobs(lock, [&] { return doneThrough >= sequence || firstUnreadable < sequence; });
        lock.unlock();
        read = worker.read(job, false);
    }
    lock.lock();
    slot.readable = read == ReadResult::READ;
    if (!slot.readable && sequence < firstUnreadable) {
        firstUnreadable = sequence;
    }
    noteProgress();
    if (slot.readable) {
        lock.unlock();
        worker.render(job);
        lock.lock();
        // readThrough passes this job once every input before it is read; it stops for
        // good before one that could not be read.
        waitForEarlierJobs(lock, [&] {
            return firstUnreadable < sequence
                || (readThrough > sequence && (!slot.waitsForPrevious || isDone(sequence - 1)));
        });
        if (readThrough > sequence) {
            lock.unlock();
            worker.write(job);
            lock.lock();
        }
    }
    slot.done = true;
    noteProgress();
    // Only the oldest job lets the caller go on.
    if (sequence == handedOutCount) {
        oldestDone.notify_one();
    }
}

void CRenderPool::noteProgress()
{
    // A slot holds a later job only once its job is handed out, which is after both
    // counts have passed it.
    while (readThrough < startedCount && slotOf(readThrough).sequence == readThrough && slotOf(readThrough).readable) {
        ++readThrough;
    }
    while (doneThrough < startedCount && slotOf(doneThrough).sequence == doneThrough && slotOf(doneThrough).done) {
        ++doneThrough;
    }
    if (waitingForEarlierJobs > 0) {
        earlierJobs.notify_all();
    }
}

} // namespace dsl
