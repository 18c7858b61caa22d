#pragma once
// The watcher that outlives the program: a second process, started before any thread, that
// learns the rig's configuration and whether the program may hold the radio keyed. When the
// program dies keyed (killed, crashed) its end of the socket closes, or a crash handler says
// so first, and the watcher connects to the radio itself and unkeys it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cat.hpp"

namespace wyr::transmit {

// Forks the watcher. Call it before the program starts a thread: the watcher is a copy of the
// process at that moment. False when it could not be started (the program runs without it).
bool start_ptt_watcher();

// What the program tells the watcher; nothing happens without one. Each is one write.
void ptt_watcher_connected(const CatConfig& config, const std::filesystem::path& bridge_dir);
void ptt_watcher_keyed(bool keyed);
// The program is going down: unkey now if keyed. Async-signal-safe, allocates nothing.
void ptt_watcher_crash_notice() noexcept;

// What the watcher knows, from the program's lines.
class PttWatch {
public:
    // Takes what the program sent (any split of its lines); true when a crash notice came
    // while the radio may be keyed: unkey now.
    bool take(std::string_view bytes);
    // The radio may be keyed and the watcher knows how to reach it.
    bool must_unkey() const { return keyed_ && config_.has_value(); }
    void unkeyed() { keyed_ = false; }
    const CatConfig& config() const { return *config_; }
    const std::filesystem::path& bridge_dir() const { return bridge_dir_; }

    // The lines the program sends.
    static std::string connected_line(const CatConfig& config, const std::filesystem::path& bridge_dir);
    static constexpr std::string_view kKeyedLine = "K\n";
    static constexpr std::string_view kReleasedLine = "R\n";
    // One byte that no line holds (the configuration's JSON escapes control characters), so a
    // notice written from a crash handler into the middle of a line still counts.
    static constexpr char kCrashNotice = '\x18';

private:
    void take_line(std::string_view line);
    std::string pending_;
    std::optional<CatConfig> config_;
    std::filesystem::path bridge_dir_;
    bool keyed_ = false;
};

// Connects through `build` and unkeys until a status read says the radio is not transmitting,
// trying again every `pause` until `limit` has passed; true once confirmed.
bool unkey_until_confirmed(const CatConfig& config, const std::filesystem::path& bridge_dir,
                           const Cat::BackendFactory& build, std::chrono::milliseconds limit,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(200));

}  // namespace wyr::transmit
