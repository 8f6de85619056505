#include "ordered_pool.h"

#include "signals.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace lzpt {

enum class SlotState : unsigned char { Free, Ready, Done };

struct OrderedPool {
    OrderedWork work = nullptr;
    void* context = nullptr;
    int slots = 0;
    bool helping = false;
    std::mutex mutex;
    std::condition_variable ready;  // a slot to process, or the end
    std::condition_variable done;   // a slot processed
    // Submitted slots not yet started, oldest first: a ring of `slots`
    // entries, which is as many as can be waiting, so submitting never
    // allocates.
    std::unique_ptr<int[]> queue;
    int queue_head = 0;
    int queued = 0;
    std::unique_ptr<SlotState[]> state;
    bool closing = false;
    // Wake-ups only where someone waits: a futex call per block adds up.
    int idle = 0;      // workers waiting for a slot
    int awaited = -1;  // the slot the calling thread waits for
    std::unique_ptr<std::thread[]> workers;
    int requested = 0;
    int started = 0;
};

namespace {

// Under the lock, with p.queued > 0: the oldest slot not yet started.
int take_queued(OrderedPool& p) {
    const int slot = p.queue[static_cast<std::size_t>(p.queue_head)];
    p.queue_head = (p.queue_head + 1) % p.slots;
    --p.queued;
    return slot;
}

void worker_loop(OrderedPool& p, int worker) {
    std::unique_lock lock(p.mutex);
    for (;;) {
        ++p.idle;
        p.ready.wait(lock, [&] { return p.closing || p.queued > 0; });
        --p.idle;
        if (p.closing) {
            return;
        }
        const int slot = take_queued(p);
        lock.unlock();
        p.work(p.context, slot, worker);
        lock.lock();
        p.state[static_cast<std::size_t>(slot)] = SlotState::Done;
        if (slot == p.awaited) {
            p.done.notify_one();
        }
    }
}

// A worker's start, of a type private to this file: the thread machinery
// instantiated for it stays out of the shared library's exports.
struct WorkerStart {
    OrderedPool* pool;
    int worker;
};

void worker_main(WorkerStart start) { worker_loop(*start.pool, start.worker); }

void start_each_worker(void* context) {
    auto& p = *static_cast<OrderedPool*>(context);
    for (int w = 0; w < p.requested; ++w) {
        try {
            p.workers[static_cast<std::size_t>(w)] = std::thread(worker_main, WorkerStart{&p, w});
        } catch (const std::exception&) {
            break;  // the workers started so far do the work
        }
        ++p.started;
    }
}

// Starts the workers with the asynchronous signals blocked, so that a signal
// handler always runs on a thread of the caller's.
void start_workers(OrderedPool& p, int threads) {
    p.requested = threads;
    with_async_signals_blocked(start_each_worker, &p);
}

}  // namespace

OrderedPool* ordered_pool_new(OrderedWork work, void* context, int threads, int slots, bool helping) {
    if (slots < 1) {
        slots = 1;
    }
    if (threads > slots) {
        threads = slots;
    }
    std::unique_ptr<OrderedPool> p(new (std::nothrow) OrderedPool);
    if (!p) {
        return nullptr;
    }
    p->work = work;
    p->context = context;
    p->slots = slots;
    p->helping = helping;
    p->queue.reset(new (std::nothrow) int[static_cast<std::size_t>(slots)]);
    p->state.reset(new (std::nothrow) SlotState[static_cast<std::size_t>(slots)]());
    if (!p->queue || !p->state) {
        return nullptr;
    }
    if (threads > 1 || (helping && threads > 0)) {
        p->workers.reset(new (std::nothrow) std::thread[static_cast<std::size_t>(threads)]);
        if (!p->workers) {
            return nullptr;
        }
        start_workers(*p, threads);
    }
    return p.release();
}

void ordered_pool_submit(OrderedPool* p, int slot) {
    if (p->started == 0) {
        p->work(p->context, slot, 0);
        p->state[static_cast<std::size_t>(slot)] = SlotState::Done;
        return;
    }
    const std::lock_guard lock(p->mutex);
    p->state[static_cast<std::size_t>(slot)] = SlotState::Ready;
    p->queue[static_cast<std::size_t>((p->queue_head + p->queued) % p->slots)] = slot;
    ++p->queued;
    if (p->idle > 0) {
        p->ready.notify_one();
    }
}

void ordered_pool_wait(OrderedPool* p, int slot) {
    const auto s = static_cast<std::size_t>(slot);
    if (p->started == 0) {
        p->state[s] = SlotState::Free;
        return;
    }
    std::unique_lock lock(p->mutex);
    while (p->state[s] != SlotState::Done) {
        if (p->helping && p->queued > 0) {
            const int next = take_queued(*p);
            lock.unlock();
            p->work(p->context, next, p->requested);
            lock.lock();
            p->state[static_cast<std::size_t>(next)] = SlotState::Done;
            continue;
        }
        p->awaited = slot;
        p->done.wait(lock);
        p->awaited = -1;
    }
    p->state[s] = SlotState::Free;
}

bool ordered_pool_try_wait(OrderedPool* p, int slot) {
    const auto s = static_cast<std::size_t>(slot);
    if (p->started == 0) {
        p->state[s] = SlotState::Free;
        return true;
    }
    const std::lock_guard lock(p->mutex);
    if (p->state[s] != SlotState::Done) {
        return false;
    }
    p->state[s] = SlotState::Free;
    return true;
}

int ordered_pool_queued(OrderedPool* p) {
    if (p->started == 0) {
        return 0;
    }
    const std::lock_guard lock(p->mutex);
    return p->queued;
}

void ordered_pool_free(OrderedPool* p) {
    if (p == nullptr) {
        return;
    }
    if (p->started > 0) {
        {
            const std::lock_guard lock(p->mutex);
            p->closing = true;
            p->queued = 0;
        }
        p->ready.notify_all();
        // A worker busy with a slot finishes it first: the slots' memory is
        // the caller's and must outlive the work.
        for (int w = 0; w < p->started; ++w) {
            p->workers[static_cast<std::size_t>(w)].join();
        }
    }
    delete p;
}

}  // namespace lzpt
