#include "app/render_pool.h"

#include <system_error>

namespace dsl {

namespace {

// Jobs under way per thread: enough that a thread never waits for the next input while
// the caller prints a slow one.
constexpr std::size_t JOBS_PER_THREAD = 4;

} // namespace

CRenderPool::CRenderPool(const std::string& directory, unsigned threads)
    : directory(directory), threadLimit(threads), slots(JOBS_PER_THREAD * threads + 1)
{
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
}

RenderJob& CRenderPool::nextJob(const Done& done)
{
    while (startedCount - handedOutCount == slots.size()) {
        handOutOldest(done);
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
        try {
            threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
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
        handOutOldest(done);
    }
}

bool CRenderPool::isDone(std::uint64_t sequence)
{
    const Slot& slot = slotOf(sequence);
    return slot.sequence != sequence || slot.done;
}

void CRenderPool::handOutOldest(const Done& done)
{
    Slot& slot = slotOf(handedOutCount);
    {
        std::unique_lock<std::mutex> lock(mutex);
        jobDone.wait(lock, [&] { return slot.done; });
    }
    // Nothing else touches a finished job until it is handed out and started again.
    done(slot.job);
    ++handedOutCount;
}

void CRenderPool::work()
{
    // Made on this thread, so the memory it touches first is this thread's work.
    CRenderWorker worker(directory);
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
            jobDone.wait(lock, [&] { return isDone(sequence - 1); });
        }
        lock.unlock();
        worker.write(slot.job);
        lock.lock();
        slot.done = true;
        jobDone.notify_all();
    }
}

} // namespace dsl
