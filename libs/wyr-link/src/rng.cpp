/*
 * Derives pilot signs and bit orderings from fixed seeds, so two ends compute identical values
 * without exchanging them. The interleaver and deinterleaver both rebuild the permutation from the
 * length alone and apply it in opposite directions, so both must be given the same length.
 */
#include "wyr/link/rng.hpp"

#include <numeric>
#include <utility>

#include "wyr/link/air_format.hpp"

namespace wyr::link {

double link_pilot_value(std::uint32_t symbol, unsigned carrier) {
    // The shift leaves the low 8 bits for the carrier, so carriers below 256 give distinct seeds
    // for every symbol.
    LinkSplitMix generator(((static_cast<std::uint64_t>(symbol) << 8) + carrier) ^ kSeedPilot);
    return link_random_bit(generator) != 0 ? -1.0 : 1.0;
}

std::vector<std::uint32_t> link_interleave_permutation(std::size_t n) {
    std::vector<std::uint32_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0u);
    // Also guards the loop below, where n - 1 would wrap around for an empty input.
    if (n < 2) return perm;
    LinkSplitMix generator((static_cast<std::uint64_t>(n) * 0x9E3779B9ull) ^ kSeedInterleave);
    // A Fisher-Yates shuffle from the end down. The order and number of generator draws are part
    // of the format: changing either gives another permutation.
    for (std::size_t j = n - 1; j >= 1; --j) {
        const std::uint64_t k = (generator.next() >> 11) % (j + 1);
        std::swap(perm[j], perm[k]);
    }
    return perm;
}

std::vector<std::uint8_t> link_interleave(std::span<const std::uint8_t> bits) {
    const auto perm = link_interleave_permutation(bits.size());
    std::vector<std::uint8_t> out(bits.size());
    for (std::size_t j = 0; j < perm.size(); ++j) out[j] = bits[perm[j]];
    return out;
}

std::vector<float> link_deinterleave(std::span<const float> values) {
    const auto perm = link_interleave_permutation(values.size());
    std::vector<float> out(values.size());
    // Writes through the permutation where link_interleave reads through it, which puts each value
    // back at its original index.
    for (std::size_t i = 0; i < perm.size(); ++i) out[perm[i]] = values[i];
    return out;
}

}  // namespace wyr::link
