// The ordered pool: slots taken back in submission order whatever the
// threads, a helping caller that works while it waits, and a pool freed with
// work still queued.
#include "ordered_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

using namespace lzpt;

namespace {

std::uint64_t long_work(int task) {
    auto v = static_cast<std::uint64_t>(task);
    for (int i = 0; i < (task % 3 == 0 ? 200000 : 10); ++i) {
        v = v * 6364136223846793005ULL + 1442695040888963407ULL;
    }
    return v;
}

// Task i takes long for some i, so that threads finish out of order.
struct Tasks {
    std::vector<int> task;
    std::vector<std::uint64_t> value;
    std::vector<int> worker;
};

void work_task(void* context, int slot, int worker) {
    auto* t = static_cast<Tasks*>(context);
    const auto s = static_cast<std::size_t>(slot);
    t->value[s] = long_work(t->task[s]);
    t->worker[s] = worker;
}

// Submits `count` tasks through `slots` slots, each slot waited for and
// taken back before it is filled again, as the restore and the writer do.
std::vector<int> run_tasks(int threads, int slots, bool helping, int count) {
    Tasks t;
    t.task.assign(static_cast<std::size_t>(slots), -1);
    t.value.assign(static_cast<std::size_t>(slots), 0);
    t.worker.assign(static_cast<std::size_t>(slots), -1);
    const OrderedPoolPtr pool(ordered_pool_new(work_task, &t, threads, slots, helping));
    EXPECT_NE(pool, nullptr);
    std::vector<int> taken;
    int submitted = 0;
    for (int next = 0; next < count; ++next) {
        for (; submitted < count && submitted - next < slots; ++submitted) {
            t.task[static_cast<std::size_t>(submitted % slots)] = submitted;
            ordered_pool_submit(pool.get(), submitted % slots);
        }
        const auto s = static_cast<std::size_t>(next % slots);
        ordered_pool_wait(pool.get(), next % slots);
        EXPECT_EQ(t.value[s], long_work(t.task[s])) << "task " << t.task[s] << " got another task's work";
        // Workers are numbered 0 to threads - 1; a helping caller is `threads`.
        EXPECT_GE(t.worker[s], 0);
        EXPECT_LE(t.worker[s], helping ? threads : threads - 1);
        taken.push_back(t.task[s]);
    }
    return taken;
}

TEST(OrderedPool, TakesEveryTaskInOrderForAnyThreads) {
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) {
        expected[static_cast<std::size_t>(i)] = i;
    }
    for (const bool helping : {false, true}) {
        for (const int threads : {1, 2, 3, 8}) {
            for (const int slots : {1, 2, 5, 32}) {
                EXPECT_EQ(run_tasks(threads, slots, helping, 100), expected)
                    << threads << " threads, " << slots << " slots" << (helping ? ", helping" : "");
            }
        }
    }
}

// One worker holds slot 0 until slot 1 has been processed: only a caller
// that helps while it waits for slot 0 gets slot 1 done, on its own thread.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    bool slot0_started = false;
    bool timed_out = false;
    int slot1_worker = -1;
};

void gated_work(void* context, int slot, int worker) {
    auto* g = static_cast<Gate*>(context);
    std::unique_lock<std::mutex> held(g->lock);
    if (slot == 1) {
        g->slot1_worker = worker;
        g->open = true;
        g->opened.notify_all();
        return;
    }
    g->slot0_started = true;
    g->opened.notify_all();
    // A caller that does not help would leave this wait for ever: it gives
    // up after a minute, and the test fails instead of hanging.
    g->timed_out = !g->opened.wait_for(held, std::chrono::minutes(1), [g] { return g->open; });
}

TEST(OrderedPool, HelpingCallerWorksWhileItWaits) {
    Gate g;
    {
        const OrderedPoolPtr pool(ordered_pool_new(gated_work, &g, 1, 2, true));
        ASSERT_NE(pool, nullptr);
        ordered_pool_submit(pool.get(), 0);
        // Slot 1 is submitted once the worker is busy with slot 0: only the
        // caller is left for it.
        {
            std::unique_lock<std::mutex> held(g.lock);
            g.opened.wait(held, [&g] { return g.slot0_started; });
        }
        ordered_pool_submit(pool.get(), 1);
        ordered_pool_wait(pool.get(), 0);
        ordered_pool_wait(pool.get(), 1);
    }
    EXPECT_FALSE(g.timed_out);
    EXPECT_EQ(g.slot1_worker, 1) << "slot 1 was not processed by the waiting caller";
}

// Freed with slots queued and one being processed: the one in progress ends,
// the queued ones are dropped, and nothing waits for ever.
TEST(OrderedPool, FreedWithWorkQueued) {
    for (const int threads : {1, 2, 4}) {
        Tasks t;
        t.task.assign(8, 0);
        t.value.assign(8, 0);
        t.worker.assign(8, -1);
        for (int s = 0; s < 8; ++s) {
            t.task[static_cast<std::size_t>(s)] = s;
        }
        OrderedPool* pool = ordered_pool_new(work_task, &t, threads, 8, true);
        ASSERT_NE(pool, nullptr);
        for (int s = 0; s < 8; ++s) {
            ordered_pool_submit(pool, s);
        }
        ordered_pool_wait(pool, 0);
        ordered_pool_free(pool);
        EXPECT_EQ(t.value[0], long_work(0));
    }
}

}  // namespace
