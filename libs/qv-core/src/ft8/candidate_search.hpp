#pragma once
// Candidate search: a power spectrogram of the band, scored for the three
// Costas blocks at every time step and base bin.
#include "qv/decode.hpp"
#include "qv/executor.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace qv {

struct SyncCandidate {
    std::uint64_t time_step = 0;  // start at buffer index 480 * time_step
    std::uint64_t bin = 0;        // base frequency bin * 3.125 Hz
    float score = 0.0f;           // over all three Costas blocks
    // The order of the search: the best of `score` and the scores of the two
    // adjacent pairs of blocks, or the blocks left when one is swamped or
    // reaches outside the audio.
    float rank_score = 0.0f;
};

// At most max_candidates candidates of the working buffer, best first; the
// spectrogram is shared among params.threads ranges on `executor`.
std::vector<SyncCandidate> find_candidates(std::span<const float> buffer, const DecodeParams& params,
                                           Executor* executor = nullptr);

}  // namespace qv
