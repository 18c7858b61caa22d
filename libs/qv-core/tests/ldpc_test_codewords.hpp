#pragma once
// Codewords and soft values for the LDPC tests.
#include "qv/ldpc.hpp"

#include <cmath>
#include <random>

namespace qv::testing {

// The codeword of random information bits: the XOR of the generator rows of its 1 bits.
inline Codeword174 random_codeword(std::mt19937& rng) {
    BitRow174 word{};
    for (std::size_t i = 0; i < LDPC_K; ++i) {
        if (rng() & 1u) {
            for (std::size_t w = 0; w < word.size(); ++w) word[w] ^= generator_rows()[i][w];
        }
    }
    Codeword174 codeword;
    for (std::size_t k = 0; k < LDPC_N; ++k) codeword[k] = (word[k / 64] >> (k % 64)) & 1u;
    return codeword;
}

// Soft values of magnitude `magnitude` with the signs of `codeword` (positive for 1).
inline std::array<float, LDPC_N> soft_values(const Codeword174& codeword, float magnitude) {
    std::array<float, LDPC_N> soft;
    for (std::size_t k = 0; k < LDPC_N; ++k) soft[k] = codeword[k] ? magnitude : -magnitude;
    return soft;
}

// Log-likelihood ratios of `codeword` sent as +-1 through white Gaussian noise at Eb/N0
// `ebn0_db` per information bit.
inline std::array<float, LDPC_N> noisy_llr(const Codeword174& codeword, double ebn0_db, std::mt19937& rng) {
    const double rate = static_cast<double>(LDPC_K) / static_cast<double>(LDPC_N);
    const double sigma = std::sqrt(1.0 / (2.0 * rate * std::pow(10.0, ebn0_db / 10.0)));
    std::normal_distribution<double> noise(0.0, sigma);
    std::array<float, LDPC_N> llr;
    for (std::size_t k = 0; k < LDPC_N; ++k) {
        const double received = (codeword[k] ? 1.0 : -1.0) + noise(rng);
        llr[k] = static_cast<float>(2.0 * received / (sigma * sigma));
    }
    return llr;
}

}  // namespace qv::testing
