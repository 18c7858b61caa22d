/*
 * Resamples each chunk once and hands the same samples to the level, the waterfall and the slot
 * cutter, in that order.
 */
#include "capture_pipeline.hpp"

#include <algorithm>
#include <vector>

#include "engine_events.hpp"

namespace wyr {

CapturePipeline::CapturePipeline(std::uint32_t device_rate, SteadyTime start)
    : resampler_(device_rate), level_(start) {}

void CapturePipeline::process(std::span<const float> chunk, SteadyTime now, std::int64_t t_ms, bool ft4,
                              double decode_at_s, EventSink& events, SlotCutterListener& slots) {
    const std::vector<float> samples = resampler_.process(chunk);
    // Leaves before due() is asked, so a chunk without output does not use up the level's turn.
    if (samples.empty()) return;
    if (level_.due(now)) {
        const LevelFigures level = measure_level(samples);
        emit_level(events, level.peak, level.rms);
    }
    const std::vector<qv::WaterfallRow> rows = waterfall_.push(samples);
    // A negative time would wrap to a huge unsigned value, so the rows get 0 instead.
    if (!rows.empty())
        emit_wf_rows(events, rows, static_cast<std::uint64_t>(std::max<std::int64_t>(t_ms, 0)));
    cutter_.push(samples, t_ms, ft4, decode_at_s, slots);
}

}  // namespace wyr
