#pragma once
// What the receive side must know of our own transmissions: which sound-card outputs carry one
// (an alert played there would go on the air) and when our signal was on the air (a slot heard
// meanwhile holds our own signal, through the radio's monitor or a loopback, not the band's).
// The transmitter's output streams and its "tx-state" reports feed it (see the shell's taps).
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace wyr {

// Whether two outputs may be one sound card: the same name, or either reached through the
// sound server or an ALSA plugin ("default", "pulse", …), whose sink may be the other. Only
// two different hardware devices ("… (hw:1,0)") are surely apart.
bool may_share_output(std::string_view a, std::string_view b);

class OnAir {
public:
    // Held while a transmission's output stream runs on one device; dropping it frees the device.
    class OutputUse {
    public:
        OutputUse(OnAir& on_air, std::string device);
        ~OutputUse();
        OutputUse(const OutputUse&) = delete;
        OutputUse& operator=(const OutputUse&) = delete;

    private:
        OnAir& on_air_;
        const std::string device_;
    };

    // True while a transmission's stream runs on an output that may be `device`.
    bool shares_output(std::string_view device) const;

    // Our signal went on (off) the air at corrected time t_ms.
    void signal_on(std::int64_t t_ms);
    void signal_off(std::int64_t t_ms);
    // Milliseconds of [from_ms, to_ms) during which our signal was on the air; a signal still
    // on counts up to to_ms.
    std::int64_t signal_ms_within(std::int64_t from_ms, std::int64_t to_ms) const;

private:
    struct Period {
        std::int64_t on_ms = 0;
        std::optional<std::int64_t> off_ms;  // none while on the air
    };
    // Periods older than a few slots no longer meet a slot being decoded.
    static constexpr std::size_t kPeriodsKept = 8;

    mutable std::mutex mutex_;
    std::map<std::string, int, std::less<>> outputs_;  // guarded by mutex_: streams per device
    std::deque<Period> periods_;                        // guarded by mutex_, oldest first
};

}  // namespace wyr
