#pragma once
// Decoding one slot and publishing what it finds: "slot-decoding", one "decode" per new
// message, the slot's "ALL.TXT" lines and "slot-done". FT8 runs in three stages so that
// decodes appear early: a quick look around the operator's focus, a light first look over the
// band, then the full decode, each showing only what the earlier ones have not.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decode_depth.hpp"
#include "engine_state.hpp"
#include "qv/decode.hpp"
#include "qv/ft4.hpp"
#include "slot_job_queue.hpp"

namespace wyr {

// With `depth` (live slots), the full FT8 decode goes as deep as that allows and tells it how
// the slot's decoding ended against the slot's end; from the light steps on, the first look is
// left out, since the full decode is then no deeper and shows its decodes as it finds them.
void decode_slot(const EngineCtx& ctx, std::uint64_t slot_ms, std::span<const float> samples,
                 DecodeDepth* depth = nullptr);

// The slot-decoder thread's body: decodes the queue's jobs one after another until it closes,
// each as deep as it can be and still end before the next slot. Lowers its own priority first,
// so that capture and the user interface keep up.
void run_slot_decoder(const EngineCtx& ctx, SlotJobQueue& jobs);

// The settings of the early looks: one pass, few candidates, no drift tracking. The quick look
// searches 30 Hz below to 90 Hz above the focus, inside the window of `params`; none without a
// focus of at least 100 Hz or when that leaves nothing to search.
std::optional<qv::DecodeParams> quick_look_params(const qv::DecodeParams& params, double focus_hz);
qv::DecodeParams first_look_params(const qv::DecodeParams& params);

// The FT4 decoder's settings, searching f_min to f_max.
qv::Ft4Params ft4_params(double f_min, double f_max);

// A decode shown already: the same text less than 6 Hz away.
struct ShownDecode {
    std::string message;
    double freq_hz = 0.0;
};
bool already_shown(const std::vector<ShownDecode>& shown, const qv::DecodeResult& result);

}  // namespace wyr
