#pragma once

// Threads that read, render and write a batch's inputs while the calling thread hands
// them out and prints what each came to, in input order.
//
// The caller takes a job for each input in order (nextJob), names its input and output and
// starts it; a thread reads the input, renders it and writes its output, and the caller
// is handed the finished jobs in the order they were started. At most a few jobs per
// thread are under way, so memory does not grow with the number of inputs. The outcome
// is that of one thread taking the inputs one after the other:
// - an output is written only once every input before its own has been read, so nothing
//   is written after an input that cannot be read;
// - a job whose output is the one the job before it writes is written only after that
//   one, so the later input wins;
// - a symbolic link among the inputs is read only once every job before it is done, as
//   it may point to one of their outputs.
// Each thread has a sample and a WAV writer of its own.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/render_job.h"

namespace dsl {

class CRenderPool {
public:
    using Done = std::function<void(const RenderJob&)>;

    // With memoryToExit the threads' workers are kept until the process exits.
    CRenderPool(const std::string& directory, unsigned threads, bool memoryToExit);
    ~CRenderPool();
    CRenderPool(const CRenderPool&) = delete;
    CRenderPool& operator=(const CRenderPool&) = delete;

    // The job for the next input; when every job is under way, first waits for the oldest
    // and hands it to done.
    RenderJob& nextJob(const Done& done);
    // Hands the job nextJob returned, its name and output name set, to the threads.
    void start(RenderJob& job);
    // Waits for every job started and hands each to done, in order. A job after one whose
    // input could not be read has written nothing.
    void finishAll(const Done& done);

private:
    struct Slot {
        RenderJob job;
        std::uint64_t sequence = 0;
        bool readable = false; // its input has been read
        bool done = true;
        bool waitsForPrevious = false; // its output is the previous job's
    };

    Slot& slotOf(std::uint64_t sequence) { return slots[static_cast<std::size_t>(sequence % slots.size())]; }
    // True when the job with this sequence number is done (or long handed out and gone).
    bool isDone(std::uint64_t sequence);
    // Hands the jobs that are done, oldest first up to the first that is not, to done;
    // first waits for the oldest when asked to.
    void handOutDone(const Done& done, bool waitForOldest);
    // A thread's loop, with the worker that is its own.
    void work(CRenderWorker& worker);
    // Reads, renders and writes the slot's job; called and returns with the lock held.
    void runJob(CRenderWorker& worker, Slot& slot, std::unique_lock<std::mutex>& lock);
    // Waits until the condition holds for the jobs before another; with the lock held.
    template <typename Condition>
    void waitForEarlierJobs(std::unique_lock<std::mutex>& lock, Condition condition);
    // Moves readThrough and doneThrough on and wakes who waits for them; with the lock held.
    void noteProgress();

    std::string directory;
    unsigned threadLimit;
    bool memoryToExit;
    std::vector<Slot> slots;
    std::vector<std::thread> threads;
    // One for each thread.
    std::vector<std::unique_ptr<CRenderWorker>> workers;
    std::unique_ptr<CRenderWorker> ownWorker; // only when no thread could be started
    std::string lastOutputName;

    std::mutex mutex;
    std::condition_variable jobStarted;   // a job to take, or stopping
    std::condition_variable oldestDone;   // the oldest job not handed out is done
    std::condition_variable earlierJobs;  // readThrough, doneThrough or firstUnreadable moved
    std::uint64_t startedCount = 0;
    std::uint64_t takenCount = 0;
    std::uint64_t handedOutCount = 0;     // changed by the caller under the lock
    std::uint64_t readThrough = 0;        // every input before this job's was read
    std::uint64_t doneThrough = 0;        // every job before this one is done
    std::uint64_t firstUnreadable = UINT64_MAX; // the first job whose input could not be read
    int waitingForEarlierJobs = 0;
    bool stopping = false;
};

} // namespace dsl
