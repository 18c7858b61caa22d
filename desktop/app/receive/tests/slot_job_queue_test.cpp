#include "slot_job_queue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace wyr {
namespace {

SlotJob job(std::uint64_t slot_ms) {
    return SlotJob{slot_ms, std::vector<float>(10, 0.5f)};
}

TEST(SlotJobQueue, HandsOutEveryJobInItsOrderHoweverFarDecodingFallsBehind) {
    SlotJobQueue queue;
    for (std::uint64_t slot = 1; slot <= 5; ++slot) queue.push(job(slot * 15000));
    for (std::uint64_t slot = 1; slot <= 5; ++slot) EXPECT_EQ(queue.pop()->slot_ms, slot * 15000);
}

TEST(SlotJobQueue, ClosingHandsOutTheWaitingJobsAndTakesNoMore) {
    SlotJobQueue queue;
    queue.push(job(15000));
    queue.push(job(30000));
    queue.close();
    queue.push(job(45000));
    EXPECT_EQ(queue.pop()->slot_ms, 15000u);
    EXPECT_EQ(queue.pop()->slot_ms, 30000u);
    EXPECT_FALSE(queue.pop().has_value());
}

TEST(SlotJobQueue, ClosingWakesADecoderWaitingForAJob) {
    // The queue's lock is held from the hand-over until the decoder waits, so the close below
    // comes only once it does. A spurious wake-up hands over again; the first one counts.
    std::promise<void> waiting;
    bool handed_over = false;
    SlotJobQueue queue([&] {
        if (!std::exchange(handed_over, true)) waiting.set_value();
    });
    std::optional<SlotJob> taken = job(1);
    std::thread decoder([&] { taken = queue.pop(); });
    waiting.get_future().wait();
    queue.close();
    decoder.join();
    EXPECT_FALSE(taken.has_value());
}

}  // namespace
}  // namespace wyr
