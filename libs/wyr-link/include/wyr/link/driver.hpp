#pragma once
// The slot driver: joins a session to received audio and the wall clock. It keeps the last
// 45 s of input, follows the 15 s slot grid, decodes beacons once per slot, looks for the
// peer's bursts in a window after its own transmissions, ticks the session every second and
// schedules every beacon and burst the session makes as transmit audio. Times are Unix
// milliseconds; sample positions count 12 kHz samples since the driver was made.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wyr/link/session.hpp"

namespace wyr::link {

inline constexpr std::size_t kRingSamples = 540000;  // 45 s
inline constexpr std::uint64_t kSlotMs = 15000;

enum class BurstWindowState : std::uint8_t { Closed, Loose, Tight };

// Where the peer's next burst is expected.
struct BurstWindow {
    std::uint64_t search_from_ms = 0;
    std::uint64_t span = 0;  // samples either way, in the Tight state
    std::uint64_t open_ms = 0;
    std::uint64_t close_ms = 0;
    std::uint64_t last_try_ms = 0;
    BurstWindowState state = BurstWindowState::Closed;
    // Once a search has read the header of the burst still arriving: the sample position by
    // which all of it is in, before which no search is made. 0 while unknown.
    std::uint64_t whole_at_sample = 0;
};

struct LinkDriver {
    LinkSession session;
    double beacon_hz = 1500;
    bool slot_clock_started = false;
    std::uint64_t next_slot_ms = 0;
    std::vector<float> ring;
    std::uint64_t ring_base = 0;
    std::uint64_t total_samples = 0;
    std::optional<double> t0_ms;
    std::vector<std::uint64_t> own_tx_slots;  // oldest first, at most 8
    BurstWindow window;
    std::uint64_t last_beacon_slot = 0;
    std::uint64_t own_tx_end_ms = 0;
    std::uint64_t burst_resume_sample = 0;
    std::uint64_t last_tick_ms = 0;
};

LinkDriver new_link_driver(LinkSession session, double beacon_hz);

std::vector<LinkEvent> link_feed_audio(LinkDriver& driver, std::span<const float> samples, std::uint64_t now_ms);
std::vector<LinkEvent> link_handle_command(LinkDriver& driver, const LinkDriverCmd& command, std::uint64_t now_ms);

// Schedules the session's outputs: beacons 1.5 s after a received beacon's end (else 300 ms
// from now), bursts 500 ms after a slot boundary or 2 s after the end of what they answer (else
// 300 ms from now), never overlapping.
void link_apply_outputs(LinkDriver& driver, LinkOutputs outputs, std::uint64_t now_ms,
                        std::optional<std::uint64_t> rx_end_ms, std::optional<std::uint64_t> slot_start_ms,
                        std::vector<LinkEvent>& events);

// The ring's samples from..to (clamped to what it holds) and the position of the first.
std::pair<std::vector<float>, std::uint64_t> link_slice_window(const LinkDriver& driver, std::int64_t from,
                                                               std::int64_t to);

// The sample position of a wall-clock time; 0 before the time base is known.
std::int64_t link_sample_at(const LinkDriver& driver, double time_ms);

// For the link service's status (whether data waits is link_has_data of the session).
bool link_transmitting(const LinkDriver& driver, std::uint64_t now_ms);

}  // namespace wyr::link
