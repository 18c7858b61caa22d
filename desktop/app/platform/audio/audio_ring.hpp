#pragma once
// A single-producer, single-consumer ring of float samples, allocated once: the audio
// callback writes, one thread reads. Neither side locks, waits or allocates; what does not
// fit is dropped and counted as an overrun.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wyr {

class AudioRing {
public:
    // Room for `capacity` samples (a ring of 0 drops everything).
    explicit AudioRing(std::size_t capacity);

    // Producer side. Writes as many of `samples` as fit; the rest are counted in overruns().
    void write(std::span<const float> samples) noexcept;
    // Producer side: room for this many more samples.
    std::size_t free_space() const noexcept;

    // Consumer side: moves up to out.size() samples into `out`; returns how many.
    std::size_t read(std::span<float> out) noexcept;
    std::size_t available() const noexcept;

    // Samples dropped because the reader fell behind, since the ring was made.
    std::uint64_t overruns() const noexcept;

private:
    std::vector<float> buffer_;
    // Apart on their own cache lines, so the two sides do not slow each other down.
    alignas(64) std::atomic<std::uint64_t> written_{0};  // stored by the producer only
    alignas(64) std::atomic<std::uint64_t> read_{0};     // stored by the consumer only
    alignas(64) std::atomic<std::uint64_t> overruns_{0};
};

}  // namespace wyr
