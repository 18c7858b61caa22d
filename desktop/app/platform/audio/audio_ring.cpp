/*
 * Carries float samples from one writing thread to one reading thread without a lock. The two
 * counters hold running totals rather than positions; a total modulo the capacity gives the place
 * in the buffer, so a full ring and an empty one are told apart.
 */
#include "audio_ring.hpp"

#include <algorithm>

namespace wyr {

AudioRing::AudioRing(std::size_t capacity) : buffer_(capacity) {}

// Each side owns one counter and only reads the other's: the producer publishes samples by
// storing written_ after copying them, the consumer frees room by storing read_ after copying
// them out; both counters only grow, so their difference is the fill level.
void AudioRing::write(std::span<const float> samples) noexcept {
    const std::uint64_t head = written_.load(std::memory_order_relaxed);
    // The acquire pairs with the release in read(), so a slot is reused only after the reader has
    // copied it out. With capacity 8, 14 written and 9 read, 5 are filled and 3 are free.
    const std::size_t room =
        buffer_.size() - static_cast<std::size_t>(head - read_.load(std::memory_order_acquire));
    const std::size_t count = std::min(samples.size(), room);
    if (count < samples.size()) {
        overruns_.fetch_add(samples.size() - count, std::memory_order_relaxed);
    }
    // Also keeps a ring of capacity 0 away from the modulo below, which would divide by zero.
    if (count == 0) return;
    const std::size_t start = static_cast<std::size_t>(head % buffer_.size());
    // Copies in two parts when the run passes the end. At total 14 in a ring of 8, three samples
    // start at slot 6: two go there and one to slot 0.
    const std::size_t first = std::min(count, buffer_.size() - start);
    std::copy_n(samples.begin(), first, buffer_.begin() + static_cast<std::ptrdiff_t>(start));
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), count - first, buffer_.begin());
    written_.store(head + count, std::memory_order_release);
}

std::size_t AudioRing::free_space() const noexcept {
    // The reader may free more meanwhile, so the producer can rely on at least this much room.
    return buffer_.size() - static_cast<std::size_t>(written_.load(std::memory_order_relaxed) -
                                                     read_.load(std::memory_order_acquire));
}

std::size_t AudioRing::read(std::span<float> out) noexcept {
    const std::uint64_t tail = read_.load(std::memory_order_relaxed);
    const std::size_t filled = static_cast<std::size_t>(written_.load(std::memory_order_acquire) - tail);
    const std::size_t count = std::min(out.size(), filled);
    // An empty ring leaves `out` untouched, and a ring of capacity 0 stops here before the modulo.
    if (count == 0) return 0;
    const std::size_t start = static_cast<std::size_t>(tail % buffer_.size());
    const std::size_t first = std::min(count, buffer_.size() - start);
    const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(start);
    std::copy_n(from, first, out.begin());
    std::copy_n(buffer_.begin(), count - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    // Stored last: from here on the producer may overwrite these slots.
    read_.store(tail + count, std::memory_order_release);
    return count;
}

std::size_t AudioRing::available() const noexcept {
    // For the consumer this is a lower bound, as the producer may add more at the same time.
    return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                    read_.load(std::memory_order_relaxed));
}

std::uint64_t AudioRing::overruns() const noexcept {
    return overruns_.load(std::memory_order_relaxed);
}

}  // namespace wyr
