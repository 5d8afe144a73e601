#pragma once

// Threads that render and write a batch's inputs while the calling thread reads them and
// prints what each came to, in input order.
//
// The caller takes a job for each input in order (nextJob), fills in the input and starts
// it; a thread renders it and writes its output, and the caller is handed the finished
// jobs in the order they were started. At most a few jobs per thread are under way, so
// memory does not grow with the number of inputs. A job whose output is the one the job
// before it writes is written only after that one, so the later input wins, as on one
// thread. Each thread has a sample and a WAV writer of its own.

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

    CRenderPool(const std::string& directory, unsigned threads);
    ~CRenderPool();
    CRenderPool(const CRenderPool&) = delete;
    CRenderPool& operator=(const CRenderPool&) = delete;

    // The job for the next input; when every job is under way, first waits for the oldest
    // and hands it to done.
    RenderJob& nextJob(const Done& done);
    // Hands the job nextJob returned to the threads.
    void start(RenderJob& job);
    // Waits for every job started and hands each to done, in order.
    void finishAll(const Done& done);

private:
    struct Slot {
        RenderJob job;
        std::uint64_t sequence = 0;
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
    // Renders and writes a job on the calling thread, for when no thread can be started.
    void runHere(Slot& slot);

    std::string directory;
    unsigned threadLimit;
    std::vector<Slot> slots;
    std::vector<std::thread> threads;
    // One for each thread.
    std::vector<std::unique_ptr<CRenderWorker>> workers;
    std::unique_ptr<CRenderWorker> ownWorker; // only when no thread could be started
    std::string lastOutputName;

    std::mutex mutex;
    std::condition_variable jobStarted;   // a job to take, or stopping
    std::condition_variable oldestDone;   // the oldest job not handed out is done
    std::condition_variable previousDone; // a job others may wait for is done
    std::uint64_t startedCount = 0;
    std::uint64_t takenCount = 0;
    std::uint64_t handedOutCount = 0;     // changed by the caller under the lock
    int waitingForPrevious = 0;
    bool stopping = false;
};

} // namespace dsl
