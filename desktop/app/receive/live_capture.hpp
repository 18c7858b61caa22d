#pragma once
// The live receive thread: a sound-card input turned into 12 kHz slots on the corrected
// clock, with its level and waterfall, each slot handed to the slot decoder at its decode
// point and recorded whole at its end when asked.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "engine_state.hpp"
#include "open_report.hpp"

namespace wyr {

// Opens `device` (absent or empty: the default input) and reports to `report` once; on
// success runs until `stop` is set, then decodes the slot being decoded and every one waiting,
// and sends "rx-state" "stopped".
void run_live_capture(const EngineCtx& ctx, const std::optional<std::string>& device,
                      const std::string& channel, const std::shared_ptr<std::atomic<bool>>& stop,
                      const std::shared_ptr<OpenReport>& report);

}  // namespace wyr
