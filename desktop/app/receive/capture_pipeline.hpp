#pragma once
// The live capture loop's work on one chunk of mono audio at the device's rate: resampling
// to 12 kHz, "level", "wf-rows" and slot cutting. Kept apart from the sound card so that a
// benchmark can run it on a synthetic stream.
#include <cstdint>
#include <span>

#include "capture_pacing.hpp"
#include "command_handler.hpp"
#include "qv/waterfall.hpp"
#include "slot_cutter.hpp"

namespace wyr {

class CapturePipeline {
public:
    CapturePipeline(std::uint32_t device_rate, SteadyTime start);

    // One chunk that arrived at monotonic time `now` and corrected UTC time `t_ms`, cut with
    // the mode and decode point of the options current for it.
    void process(std::span<const float> chunk, SteadyTime now, std::int64_t t_ms, bool ft4,
                 double decode_at_s, EventSink& events, SlotCutterListener& slots);
    // Reception ends.
    void finish(SlotCutterListener& slots) { cutter_.finish(slots); }

private:
    qv::Resampler resampler_;
    qv::WaterfallFft waterfall_;
    LevelPacer level_;
    SlotCutter cutter_;
};

}  // namespace wyr
