// The ordered pool: tasks taken back in fill order whatever the threads, and
// every way of stopping early.
#include "ordered_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

struct PoolRun {
    int tasks;
    int stop_after;  // take returns false on this task (-1: never)
    int fail_at;     // fill returns Fail for this task (-1: never)
    std::vector<int> taken;
    bool result = false;
};

// Task i computes a value that takes long for some i, so that workers finish
// out of order.
void run_pool(PoolRun& r, int threads, int slots) {
    std::vector<int> task(static_cast<std::size_t>(slots));
    std::vector<std::uint64_t> value(static_cast<std::size_t>(slots));
    int next = 0;
    OrderedJob job;
    job.fill = [&](int s) {
        if (next == r.fail_at) {
            return Fill::Fail;
        }
        if (next == r.tasks) {
            return Fill::End;
        }
        task[static_cast<std::size_t>(s)] = next++;
        return Fill::Task;
    };
    job.work = [&](int s, int worker) {
        EXPECT_GE(worker, 0);
        EXPECT_LT(worker, threads);
        std::uint64_t v = static_cast<std::uint64_t>(task[static_cast<std::size_t>(s)]);
        const int rounds = task[static_cast<std::size_t>(s)] % 3 == 0 ? 200000 : 10;
        for (int i = 0; i < rounds; ++i) {
            v = v * 6364136223846793005ULL + 1442695040888963407ULL;
        }
        value[static_cast<std::size_t>(s)] = v;
    };
    job.take = [&](int s) {
        const int t = task[static_cast<std::size_t>(s)];
        std::uint64_t v = static_cast<std::uint64_t>(t);
        for (int i = 0; i < (t % 3 == 0 ? 200000 : 10); ++i) {
            v = v * 6364136223846793005ULL + 1442695040888963407ULL;
        }
        EXPECT_EQ(value[static_cast<std::size_t>(s)], v) << "task " << t << " got another task's work";
        r.taken.push_back(t);
        return t != r.stop_after;
    };
    r.result = run_ordered(job, threads, slots);
}

TEST(OrderedPool, TakesEveryTaskInFillOrderForAnyThreads) {
    for (const int threads : {1, 2, 3, 8}) {
        for (const int slots : {1, 2, 5, 32}) {
            PoolRun r{100, -1, -1, {}};
            run_pool(r, threads, slots);
            EXPECT_TRUE(r.result);
            std::vector<int> expected(100);
            for (int i = 0; i < 100; ++i) {
                expected[static_cast<std::size_t>(i)] = i;
            }
            EXPECT_EQ(r.taken, expected) << threads << " threads, " << slots << " slots";
        }
    }
}

TEST(OrderedPool, StopsWhereTakeOrFillSaysSo) {
    for (const int threads : {1, 2, 4}) {
        PoolRun stopped{100, 41, -1, {}};
        run_pool(stopped, threads, 8);
        EXPECT_FALSE(stopped.result);
        EXPECT_EQ(stopped.taken.size(), 42U) << "nothing is taken after a refused take";

        PoolRun failed{100, -1, 30, {}};
        run_pool(failed, threads, 8);
        EXPECT_FALSE(failed.result);
        EXPECT_LE(failed.taken.size(), 30U);

        PoolRun empty{0, -1, -1, {}};
        run_pool(empty, threads, 8);
        EXPECT_TRUE(empty.result);
        EXPECT_TRUE(empty.taken.empty());
    }
}

// Running out of memory while taking a task back: the workers are joined and
// the exception reaches the caller.
TEST(OrderedPool, ExceptionFromTakeReachesTheCaller) {
    for (const int threads : {1, 2, 4}) {
        int next = 0;
        OrderedJob job;
        job.fill = [&](int) { return next++ < 50 ? Fill::Task : Fill::End; };
        job.work = [](int, int) {};
        job.take = [](int) -> bool { throw std::bad_alloc(); };
        EXPECT_THROW(run_ordered(job, threads, 8), std::bad_alloc);
    }
}

}  // namespace
