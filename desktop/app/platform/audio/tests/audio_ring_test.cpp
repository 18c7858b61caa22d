/*
 * Checks the ring buffer's order, capacity and overrun count, first on one thread with small rings
 * and then with a producer thread writing against a reader. Samples are consecutive numbers, so a
 * lost, repeated or reordered one shows up in the values themselves.
 */
#include "audio_ring.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

namespace wyr {
namespace {

std::vector<float> counting(float from, std::size_t count) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), from);
    return values;
}

std::vector<float> read_all(AudioRing& ring) {
    std::vector<float> out(ring.available());
    // Shrinks the vector to what read() really delivered.
    out.resize(ring.read(out));
    return out;
}

// With 5 slots, writing 3 and reading 2 leaves one value, hence 4 free. The next 4 values fill the
// ring, and reading must return 2 to 6 in order.
TEST(AudioRing, KeepsOrderAcrossTheWrap) {
    AudioRing ring(5);
    ring.write(counting(0, 3));
    std::vector<float> two(2);
    ASSERT_EQ(ring.read(two), 2u);
    EXPECT_EQ(two, counting(0, 2));

    EXPECT_EQ(ring.free_space(), 4u);
    ring.write(counting(3, 4));  // fills the ring exactly, wrapping past its end
    EXPECT_EQ(ring.free_space(), 0u);
    EXPECT_EQ(ring.available(), 5u);
    EXPECT_EQ(read_all(ring), counting(2, 5));
    EXPECT_EQ(ring.overruns(), 0u);
}

// The second write stores 3 and loses 4 and 5, the third loses both its values, which makes 4
// overruns. Reading frees space but must not reset that count.
TEST(AudioRing, KeepsTheOldestAndCountsWhatDoesNotFit) {
    AudioRing ring(4);
    ring.write(counting(0, 3));
    ring.write(counting(3, 3));  // one fits
    ring.write(counting(6, 2));  // none fits
    EXPECT_EQ(ring.overruns(), 4u);
    EXPECT_EQ(read_all(ring), counting(0, 4));

    ring.write(counting(10, 2));  // room again once read
    EXPECT_EQ(read_all(ring), counting(10, 2));
    EXPECT_EQ(ring.overruns(), 4u);
}

TEST(AudioRing, AnEmptyRingReadsNothing) {
    AudioRing ring(8);
    std::vector<float> out(4);
    EXPECT_EQ(ring.read(out), 0u);

    AudioRing none(0);
    none.write(counting(0, 3));
    EXPECT_EQ(none.overruns(), 3u);
    EXPECT_EQ(none.read(out), 0u);
}

// The total stays below 2^24, up to which a 32-bit float holds every whole number exactly, so each
// sample's value is distinct and can be compared with ==.
constexpr std::size_t kTotal = 1 << 20;
constexpr std::size_t kBlock = 240;

// The audio callback's side: blocks of increasing values, never waiting unless told to.
void produce(AudioRing& ring, bool wait_for_room) {
    for (std::size_t sent = 0; sent < kTotal; sent += kBlock) {
        // 2^20 is no multiple of 240, so the last block holds only 16 values.
        const std::size_t count = std::min(kBlock, kTotal - sent);
        while (wait_for_room && ring.free_space() < count) std::this_thread::yield();
        ring.write(counting(static_cast<float>(sent), count));
    }
}

TEST(AudioRing, AReaderThatKeepsUpGetsEverySampleInOrder) {
    AudioRing ring(4096);
    std::thread producer(produce, std::ref(ring), true);
    std::vector<float> block(512);
    std::size_t received = 0;
    bool in_order = true;
    while (received < kTotal) {
        const std::size_t count = ring.read(block);
        for (std::size_t i = 0; i < count; ++i) in_order &= block[i] == static_cast<float>(received + i);
        received += count;
        if (count == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(ring.overruns(), 0u);
}

TEST(AudioRing, AReaderThatFallsBehindLosesOnlyWhatTheOverrunsCount) {
    AudioRing ring(1000);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        produce(ring, false);
        done = true;
    });
    std::vector<float> block(100);
    std::size_t received = 0;
    // Starts below the first sample, 0, so that the strict comparison accepts it.
    float last = -1.0f;
    bool increasing = true;
    // The flag is read before the fill level: once it is seen set, no more writes can come, so an
    // empty ring then really is the end.
    while (!done || ring.available() > 0) {
        const std::size_t count = ring.read(block);
        for (std::size_t i = 0; i < count; ++i) {
            increasing &= block[i] > last;
            last = block[i];
        }
        received += count;
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // slower than the producer
    }
    producer.join();
    EXPECT_TRUE(increasing);
    EXPECT_GT(ring.overruns(), 0u);
    // Each sample sent was either read or counted as lost, so the two must add up to the total
    // whatever the threads' timing.
    EXPECT_EQ(received + ring.overruns(), kTotal);
}

}  // namespace
}  // namespace wyr
