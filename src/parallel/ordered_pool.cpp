#include "ordered_pool.h"

#include "signals.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

enum class SlotState { Free, Ready, Done };

struct Shared {
    std::mutex mutex;
    std::condition_variable ready;  // a slot to process, or the end
    std::condition_variable done;   // a slot processed
    std::deque<int> queue;          // filled slots, oldest first
    std::vector<SlotState> state;
    bool closing = false;
    // Wake-ups only where someone waits: a futex call per block adds up.
    int idle = 0;      // workers waiting for a slot
    int awaited = -1;  // the slot the calling thread waits for
};

void worker_loop(const OrderedJob& job, Shared& s, int worker) {
    std::unique_lock lock(s.mutex);
    for (;;) {
        ++s.idle;
        s.ready.wait(lock, [&] { return s.closing || !s.queue.empty(); });
        --s.idle;
        if (s.closing) {
            return;
        }
        const int slot = s.queue.front();
        s.queue.pop_front();
        lock.unlock();
        job.work(slot, worker);
        lock.lock();
        s.state[static_cast<std::size_t>(slot)] = SlotState::Done;
        if (slot == s.awaited) {
            s.done.notify_one();
        }
    }
}

bool run_inline(const OrderedJob& job) {
    for (;;) {
        switch (job.fill(0)) {
            case Fill::End:
                return true;
            case Fill::Fail:
                return false;
            case Fill::Task:
                break;
        }
        job.work(0, 0);
        if (!job.take(0)) {
            return false;
        }
    }
}

struct WorkerStart {
    const OrderedJob& job;
    Shared& s;
    int threads;
    std::vector<std::thread>& workers;
};

void start_each_worker(void* context) {
    auto& start = *static_cast<WorkerStart*>(context);
    for (int w = 0; w < start.threads; ++w) {
        try {
            start.workers.emplace_back(worker_loop, std::cref(start.job), std::ref(start.s), w);
        } catch (const std::exception&) {
            break;  // the workers started so far do the work
        }
    }
}

// Starts the workers with the asynchronous signals blocked, so that a signal
// handler always runs on the calling thread.
void start_workers(const OrderedJob& job, Shared& s, int threads, std::vector<std::thread>& workers) {
    WorkerStart start{job, s, threads, workers};
    with_async_signals_blocked(start_each_worker, &start);
}

// The calling thread's part: fills slots while there is room, takes them
// back in order.
bool fill_and_take(const OrderedJob& job, Shared& s, int slots) {
    bool ok = true;
    bool ended = false;
    long long filled = 0;
    long long taken = 0;
    for (;;) {
        while (!ended && filled - taken < slots) {
            const int slot = static_cast<int>(filled % slots);
            const Fill f = job.fill(slot);
            if (f != Fill::Task) {
                ended = true;
                ok = f == Fill::End;
                break;
            }
            const std::lock_guard lock(s.mutex);
            s.state[static_cast<std::size_t>(slot)] = SlotState::Ready;
            s.queue.push_back(slot);
            if (s.idle > 0) {
                s.ready.notify_one();
            }
            ++filled;
        }
        if (!ok || taken == filled) {
            break;
        }
        const int slot = static_cast<int>(taken % slots);
        {
            std::unique_lock lock(s.mutex);
            s.awaited = slot;
            s.done.wait(lock, [&] { return s.state[static_cast<std::size_t>(slot)] == SlotState::Done; });
            s.awaited = -1;
            s.state[static_cast<std::size_t>(slot)] = SlotState::Free;
        }
        if (!job.take(slot)) {
            ok = false;
            break;
        }
        ++taken;
    }

    return ok;
}

}  // namespace

bool run_ordered(const OrderedJob& job, int threads, int slots) {
    // The caller's storage has `slots` slots: more workers than that would idle.
    if (threads > slots) {
        threads = slots;
    }
    if (threads <= 1) {
        return run_inline(job);
    }
    Shared s;
    s.state.assign(static_cast<std::size_t>(slots), SlotState::Free);
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    start_workers(job, s, threads, workers);
    if (workers.empty()) {
        return run_inline(job);
    }

    // fill and take may throw (out of memory): the workers are stopped and
    // joined before the exception goes on.
    bool ok = true;
    std::exception_ptr thrown;
    try {
        ok = fill_and_take(job, s, slots);
    } catch (...) {
        thrown = std::current_exception();
    }

    {
        const std::lock_guard lock(s.mutex);
        s.closing = true;
        s.queue.clear();
    }
    s.ready.notify_all();
    // A worker busy with a slot finishes it first: the slots' memory is the
    // caller's and must outlive the work.
    for (auto& w : workers) {
        w.join();
    }
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    return ok;
}
