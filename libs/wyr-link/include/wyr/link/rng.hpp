#pragma once
// The one pseudo-random generator of the link waveform (SplitMix64) and the sequences drawn
// from it: the interleaver, the pilots, the fill bits and the training signs.
#include <cstdint>
#include <span>
#include <vector>

namespace wyr::link {

class LinkSplitMix {
public:
    explicit LinkSplitMix(std::uint64_t state) : state_(state) {}
    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// The lowest bit of one output.
inline std::uint8_t link_random_bit(LinkSplitMix& generator) {
    return static_cast<std::uint8_t>(generator.next() & 1u);
}

// +1 or -1: the pilot at carrier w (0-42) of header/payload symbol number p.
double link_pilot_value(std::uint32_t symbol, unsigned carrier);

// Fisher-Yates from the top, seeded by the length alone.
std::vector<std::uint32_t> link_interleave_permutation(std::size_t n);
// Output j takes input perm[j].
std::vector<std::uint8_t> link_interleave(std::span<const std::uint8_t> bits);
// Output perm[i] takes input i: undoes link_interleave.
std::vector<float> link_deinterleave(std::span<const float> values);

}  // namespace wyr::link
