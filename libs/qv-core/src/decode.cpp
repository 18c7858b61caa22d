#include "qv/decode.hpp"

#include "ft8/history.hpp"
#include "ft8/slot_decoder.hpp"

#include <exception>
#include <memory>

namespace qv {

std::vector<DecodeResult> decode_ft8(std::span<const float> samples, const DecodeParams& params,
                                     const DecodeContext& context, const DecodeCallback& callback) {
    DecodeHistory* const history = context.history;
    const std::int64_t cycle = context.cycle;
    CallHashes slot_hashes;
    CallHashes& call_hashes = context.call_hashes != nullptr ? *context.call_hashes : slot_hashes;
    // The slot's view of the history; without a lent one, an empty view that
    // only collects the slot's entries for the pair stage.
    const bool lent = history != nullptr && params.use_history;
    // (RecentHistory holds a mutex, so it is made in place.)
    std::unique_ptr<RecentHistory> recent;
    if (lent)
        recent.reset(new RecentHistory(recent_history(*history, cycle)));
    else if (params.pair_entries > 0)
        recent.reset(new RecentHistory(recent_history(DecodeHistory{}, 0)));
    std::vector<DecodeResult> results;
    std::exception_ptr callback_error;
    {
        SlotDecoder decoder(samples, params, context, call_hashes, callback, recent.get());
        results = decoder.run();
        callback_error = decoder.callback_error();
    }
    if (callback_error) std::rethrow_exception(callback_error);
    if (lent) update_history(*history, *recent, results);
    return results;
}

}  // namespace qv
