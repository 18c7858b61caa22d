// run_ranges over the shared pool: every range runs once, exceptions reach the
// caller only after every range has ended, and callers sharing a busy pool
// still finish.
#include "qv/executor.hpp"
#include "qv/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qv {
namespace {

struct RangeCase {
    std::size_t count;
    std::size_t parts;
    std::size_t pool_threads;
    bool with_executor;
};

class RunRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RunRanges, CoversEveryIndexOnceInAtMostTheAskedParts) {
    const RangeCase c = GetParam();
    ThreadPool pool(c.pool_threads);
    std::vector<std::atomic<int>> hits(c.count);
    std::atomic<std::size_t> calls{0};
    run_ranges(c.with_executor ? &pool : nullptr, c.count, c.parts, [&](std::size_t begin, std::size_t end) {
        ++calls;
        EXPECT_LE(begin, end);
        for (std::size_t i = begin; i < end; ++i) ++hits[i];
    });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(hits[i], 1) << i;
    EXPECT_LE(calls, std::max<std::size_t>(c.parts, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunRanges,
                         ::testing::Values(RangeCase{100, 4, 3, true},     // more parts than workers
                                           RangeCase{100, 4, 8, true},     // more workers than parts
                                           RangeCase{3, 8, 4, true},       // more parts than indices
                                           RangeCase{0, 4, 2, true},       // nothing to do
                                           RangeCase{100, 0, 2, true},     // no parts asked: one
                                           RangeCase{100, 4, 0, true},     // a pool without workers
                                           RangeCase{100, 4, 0, false}));  // no executor

TEST(RunRanges, AWorkerExceptionReachesTheCallerAfterEveryRangeHasEnded) {
    ThreadPool pool(4);
    for (std::size_t throwing_part : {std::size_t{0}, std::size_t{3}}) {
        std::atomic<int> ended{0};
        const auto run = [&] {
            run_ranges(&pool, 8, 8, [&](std::size_t begin, std::size_t) {
                if (begin == throwing_part) throw std::runtime_error("no memory");
                // The others are still running when the exception is thrown.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++ended;
            });
        };
        EXPECT_THROW(run(), std::runtime_error) << throwing_part;
        EXPECT_EQ(ended, 7) << throwing_part;
    }
}

TEST(RunRanges, CallersSharingABusyPoolAllFinish) {
    // Two workers, each held by a task that waits until both callers are
    // done: the callers must take every range themselves rather than wait
    // for a worker.
    ThreadPool pool(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 2; ++i) pool.post([released] { released.wait(); });
    std::vector<std::future<std::size_t>> callers;
    for (int caller = 0; caller < 2; ++caller)
        callers.push_back(std::async(std::launch::async, [&pool] {
            std::atomic<std::size_t> sum{0};
            run_ranges(&pool, 1000, 4, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) sum += i;
            });
            return sum.load();
        }));
    for (std::future<std::size_t>& f : callers) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(f.get(), 1000u * 999u / 2u);
    }
    release.set_value();
}

TEST(ThreadPool, RunsEveryPostedTaskBeforeItIsDestroyed) {
    std::atomic<int> ran{0};
    {
        ThreadPool pool(3);
        for (int i = 0; i < 50; ++i) pool.post([&] { ++ran; });
    }
    EXPECT_EQ(ran, 50);
    // Without workers a task runs on the posting thread, at once.
    ThreadPool none(0);
    EXPECT_EQ(none.concurrency(), 0u);
    none.post([&] { ++ran; });
    EXPECT_EQ(ran, 51);
}

TEST(ThreadPool, ATaskThatThrowsCostsOnlyItself) {
    std::atomic<int> ran{0};
    {
        ThreadPool pool(1);
        pool.post([] { throw std::runtime_error("task failed"); });
        pool.post([&] { ++ran; });
    }
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace qv
