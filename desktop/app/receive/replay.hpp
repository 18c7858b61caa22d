#pragma once
// Replay of recorded slots: a folder's WAV files played through the engine as if received,
// paced in real time or faster, each decoded at its decode point like a live slot.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine_state.hpp"
#include "wyr/result.hpp"

namespace wyr {

inline constexpr double kMinReplaySpeed = 0.25;
inline constexpr double kMaxReplaySpeed = 200.0;

// The folder's files with the extension "wav" in any letter case, in byte order of their
// names (for recorded slots, their time order). Fails with the folder and the system's text
// when it cannot be listed, or with "no .wav files in " and the folder.
Result<std::vector<std::string>> replay_files(const std::string& folder);

// The replay thread's body: plays `files` in order until done or `stop`, then sends
// "rx-state" "stopped" / "replay finished".
void run_replay(const EngineCtx& ctx, const std::vector<std::string>& files, const std::atomic<bool>& stop,
                double speed);

}  // namespace wyr
