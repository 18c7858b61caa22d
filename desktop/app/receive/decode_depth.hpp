#pragma once
// How deep the full FT8 decode of a live slot goes, so that its last decode is shown before the
// next slot begins, when a reply to it must already be keyed: the operator's depth while the
// machine keeps up; lighter after a slot whose decode ended late (a small or busy machine), by
// as many steps as that slot needed; one step back after slots that ended with room for twice
// their work. The steps below the operator's are caps on the depth counts, each about half the
// work of the one above.
#include <cstdint>

#include "qv/decode.hpp"

namespace wyr {

class DecodeDepth {
public:
    // 0: the operator's depth; kLightest: the lightest step.
    static constexpr int kLightest = 3;
    // Slots in a row ending with room to spare before a step back towards the operator's depth.
    static constexpr int kRoomySlots = 3;

    int step() const { return step_; }
    // A full decode at the current step took `work_ms` and ended `spare_ms` before the slot's
    // end (negative: after it).
    void finished(std::int64_t work_ms, std::int64_t spare_ms);

private:
    int step_ = 0;
    int roomy_ = 0;
};

// `params` with the depth counts capped to `step` (0 leaves them as they are).
qv::DecodeParams params_at_step(const qv::DecodeParams& params, int step);

}  // namespace wyr
