#pragma once
// The decoder tests' calling shape: an FT8 decode on a pool of its own, as
// wide as params.threads, with no log.
#include "qv/decode.hpp"
#include "qv/thread_pool.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace qv::testing {

inline std::vector<DecodeResult> decode_slot(std::span<const float> slot, const DecodeParams& params,
                                             CallHashes& hashes, DecodeHistory* history = nullptr,
                                             std::int64_t cycle = 0, const DecodeCallback& callback = {}) {
    ThreadPool pool(params.threads > 1 ? static_cast<std::size_t>(params.threads) : 0);
    DecodeContext context;
    context.executor = &pool;
    context.call_hashes = &hashes;
    context.history = history;
    context.cycle = cycle;
    return decode_ft8(slot, params, context, callback);
}

}  // namespace qv::testing
