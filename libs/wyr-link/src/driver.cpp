#include "wyr/link/driver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "wyr/link/beacon.hpp"
#include "wyr/link/burst_rx.hpp"
#include "wyr/link/burst_tx.hpp"
#include "wyr/link/exchange.hpp"
#include "wyr/link/levels.hpp"

namespace wyr::link {

namespace {

constexpr std::size_t kBeaconSearchEnd = 36000;
constexpr std::size_t kMaxBeacons = 6;
constexpr std::size_t kMinBurstSlice = 20000;
constexpr std::uint64_t kBurstLateSamples = 1200;
constexpr std::size_t kOwnSlotsKept = 8;
// A burst made in answer to one received starts this long after that burst's end. The peer
// finds a burst up to 2.5 s late when it was not expecting one (its Loose search), a few
// hundred ms late when it was, so a reply timed from the burst's end rather than from its
// finding arrives where the sender's Tight window looks, wherever the peer's search was.
constexpr std::uint64_t kReplyGapMs = 2000;
// The shortest burst (header only) lasts 933 ms: a reply cannot be whole sooner.
constexpr std::uint64_t kShortestBurstMs = 900;
constexpr std::uint64_t kTightSpan = 4800;
// Training and header of a burst, with some room: 35 symbols of 320 samples are 933 ms.
constexpr std::uint64_t kHeaderMs = 1200;
// After the expected start: the span, the header and some room.
constexpr double kTightHeaderSliceMs = 1600;
constexpr std::uint64_t kWholeSliceMargin = 600;

std::uint64_t to_u64(double ms) {
    if (!(ms > 0)) return 0;
    if (ms >= 18446744073709549568.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

bool slot_even(std::uint64_t ms) { return (ms / kSlotMs) % 2 == 0; }

bool linked(const LinkSession& s) {
    return s.state == LinkSessionState::Connected || s.state == LinkSessionState::Disconnecting;
}

void open_window(BurstWindow& w, BurstWindowState state, std::uint64_t search_from, std::uint64_t span,
                 std::uint64_t open, std::uint64_t close) {
    w = {search_from, span, open, close, 0, state, 0};
}

void decode_beacons(LinkDriver& d, std::uint64_t now, std::vector<LinkEvent>& events) {
    if (now < 2 * kSlotMs) return;
    const std::uint64_t g = (now - 16500) / kSlotMs;
    if (g <= d.last_beacon_slot) return;
    d.last_beacon_slot = g;
    const LinkSession& s = d.session;
    if (s.state == LinkSessionState::Disconnecting || (s.state == LinkSessionState::Connected && s.bursts_started)) {
        return;
    }
    if (std::find(d.own_tx_slots.begin(), d.own_tx_slots.end(), g) != d.own_tx_slots.end()) return;

    const double start = static_cast<double>(g * kSlotMs);
    auto [samples, from] = link_slice_window(d, link_sample_at(d, start), link_sample_at(d, start + kSlotMs) + 12000);
    if (samples.size() < kMinBeaconBlock) return;
    for (const BeaconDetection& found : detect_beacons(samples, 0, kBeaconSearchEnd, kMaxBeacons)) {
        LinkOutputs outputs = link_on_beacon(d.session, found.message, found.snr_db, g % 2 == 0, now);
        const double end = *d.t0_ms + static_cast<double>(from + found.start_sample + kBeaconSamples) / 12.0;
        link_apply_outputs(d, std::move(outputs), now, to_u64(end), std::nullopt, events);
    }
}

// A search that sees a burst still arriving looks closely at it from then on, and not again
// before all of it is in: it is taken as soon as it is whole, not at a later Loose search.
void follow_arriving_burst(LinkDriver& d, std::uint64_t start_sample, std::uint64_t whole_at, std::uint64_t now) {
    if (d.window.state != BurstWindowState::Tight) {
        const double start_ms = *d.t0_ms + static_cast<double>(start_sample) / 12.0;
        open_window(d.window, BurstWindowState::Tight, to_u64(start_ms), kTightSpan, now, now + 9000);
        d.window.last_try_ms = now;
    }
    d.window.whole_at_sample = whole_at;
}

std::optional<std::pair<BurstRx, std::uint64_t>> search_burst(LinkDriver& d, std::uint64_t now,
                                                               std::uint64_t previous_try_ms) {
    BurstWindow& w = d.window;
    const bool tight = w.state == BurstWindowState::Tight;
    // A Loose search after the first looks only at what came since the one before (and a
    // second more, for a training cut by its end), and never before the end of the own
    // transmission, during which nothing was heard.
    double loose_from = std::max<double>(static_cast<double>(now) - 14000, static_cast<double>(d.own_tx_end_ms));
    if (previous_try_ms != 0) loose_from = std::max<double>(loose_from, static_cast<double>(previous_try_ms) - 1000);
    // A Tight search reads only the header near where the burst is expected, a short slice.
    const double expected_ms = static_cast<double>(w.search_from_ms);
    const double from_ms = tight ? std::max<double>(expected_ms - 1000, 0) : std::max<double>(loose_from, 0);
    const double to_ms = tight ? std::min<double>(expected_ms + kTightHeaderSliceMs, static_cast<double>(now))
                               : static_cast<double>(now);
    // Named members rather than a structured binding: the lambda below captures them.
    const auto slice = link_slice_window(d, link_sample_at(d, from_ms), link_sample_at(d, to_ms));
    const auto& samples = slice.first;
    const std::uint64_t slice_start = slice.second;
    if (samples.size() < kMinBurstSlice) return std::nullopt;

    // Reads the header first: a burst not yet whole is followed until it is, then read whole
    // from a slice of its own.
    const auto read = [&](BurstSearchHint hint) -> std::variant<std::pair<BurstRx, std::uint64_t>, BurstRxError> {
        const auto head = receive_burst_header(samples, hint);
        const auto* rx = std::get_if<BurstRx>(&head);
        if (rx == nullptr) return std::get<BurstRxError>(head);
        const std::uint64_t a = slice_start + rx->start;
        if (a < d.burst_resume_sample) return BurstRxError::NoSync;
        const std::uint64_t e = a + burst_samples(rx->header.level, rx->header.payload_len);
        if (e > d.total_samples + kBurstLateSamples) {
            follow_arriving_burst(d, a, e, now);
            return BurstRxError::Truncated;
        }
        const auto margin = static_cast<std::int64_t>(kWholeSliceMargin);
        const auto own = link_slice_window(d, static_cast<std::int64_t>(a) - margin, static_cast<std::int64_t>(e) + margin);
        auto whole = receive_burst(own.first, {static_cast<std::int64_t>(a - own.second), 300});
        if (auto* got = std::get_if<BurstRx>(&whole)) {
            got->start += own.second - slice_start;  // as found in the searched slice
            return std::pair{std::move(*got), e};
        }
        return std::get<BurstRxError>(whole);
    };
    const auto taken = [](auto result) -> std::optional<std::pair<BurstRx, std::uint64_t>> {
        if (auto* got = std::get_if<std::pair<BurstRx, std::uint64_t>>(&result)) return std::move(*got);
        return std::nullopt;
    };
    if (tight) {
        const std::int64_t expected = std::max<std::int64_t>(
            link_sample_at(d, static_cast<double>(w.search_from_ms)) - static_cast<std::int64_t>(slice_start), 0);
        auto result = read({expected, static_cast<std::int64_t>(w.span)});
        const auto* error = std::get_if<BurstRxError>(&result);
        // Nothing where the reply would have its header by now: it was lost, or the peer sent
        // something else (a resend, its disconnect burst) elsewhere. Look everywhere, at once.
        if (error != nullptr && *error != BurstRxError::Truncated &&
            now >= w.search_from_ms + w.span / 12 + kHeaderMs) {
            w.state = BurstWindowState::Loose;
            w.last_try_ms = 0;
        }
        return taken(std::move(result));
    }
    for (const std::size_t c : find_bursts(samples, 3)) {
        if (slice_start + c < d.burst_resume_sample) continue;
        auto result = read({static_cast<std::int64_t>(c), 300});
        const auto* error = std::get_if<BurstRxError>(&result);
        if (error == nullptr) return taken(std::move(result));
        // Its training is here but not yet all of it.
        if (*error == BurstRxError::Truncated) {
            if (d.window.state == BurstWindowState::Loose) {
                follow_arriving_burst(d, slice_start + c, 0, now);
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void run_burst_window(LinkDriver& d, std::uint64_t now, std::vector<LinkEvent>& events) {
    BurstWindow& w = d.window;
    const LinkSession& s = d.session;
    if (w.state == BurstWindowState::Closed) {
        // A station that has gone quiet listens: a Slave for the Master's next burst, a Master
        // for what the Slave sends unasked, its disconnect burst.
        if (s.state == LinkSessionState::Connected && now >= d.own_tx_end_ms + 500) {
            open_window(w, BurstWindowState::Loose, now, 12000, now, now + 30000);
        }
        return;
    }
    if (!linked(s) || now > w.close_ms) {
        w.state = BurstWindowState::Closed;
        return;
    }
    const std::uint64_t every = w.state == BurstWindowState::Loose ? 2500 : 300;
    if (now < w.open_ms || now < d.own_tx_end_ms + 200 || now < w.last_try_ms + every) return;
    if (d.total_samples + kBurstLateSamples < w.whole_at_sample) return;
    const std::uint64_t previous_try_ms = w.last_try_ms;
    w.last_try_ms = now;
    auto found = search_burst(d, now, previous_try_ms);
    if (!found) return;
    d.burst_resume_sample = found->second;
    w.state = BurstWindowState::Closed;
    LinkOutputs outputs = link_on_burst(d.session, found->first, now);
    const double end = *d.t0_ms + static_cast<double>(found->second) / 12.0;
    link_apply_outputs(d, std::move(outputs), now, to_u64(end), std::nullopt, events);
}

}  // namespace

LinkDriver new_link_driver(LinkSession session, double beacon_hz) {
    LinkDriver d;
    d.session = std::move(session);
    d.beacon_hz = beacon_hz;
    return d;
}

std::int64_t link_sample_at(const LinkDriver& d, double time_ms) {
    if (!d.t0_ms) return 0;
    const double x = std::round((time_ms - *d.t0_ms) * 12.0);
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

std::pair<std::vector<float>, std::uint64_t> link_slice_window(const LinkDriver& d, std::int64_t from, std::int64_t to) {
    const std::uint64_t lo = std::max<std::uint64_t>(from < 0 ? 0 : static_cast<std::uint64_t>(from), d.ring_base);
    const std::uint64_t hi = std::min<std::uint64_t>(to < 0 ? 0 : static_cast<std::uint64_t>(to), d.total_samples);
    if (lo >= hi) return {{}, lo};
    const auto first = d.ring.begin() + static_cast<std::ptrdiff_t>(lo - d.ring_base);
    return {std::vector<float>(first, first + static_cast<std::ptrdiff_t>(hi - lo)), lo};
}

void link_apply_outputs(LinkDriver& d, LinkOutputs outputs, std::uint64_t now, std::optional<std::uint64_t> rx_end_ms,
                        std::optional<std::uint64_t> slot_start_ms, std::vector<LinkEvent>& events) {
    const std::uint64_t beacon_start = std::max(rx_end_ms ? *rx_end_ms + 1500 : now + 300, now + 50);
    const std::uint64_t burst_start = slot_start_ms ? std::max(*slot_start_ms + 500, now)
                                                    : std::max(now + 300, rx_end_ms ? *rx_end_ms + kReplyGapMs : 0);
    for (LinkOutput& output : outputs) {
        if (auto* beacon = std::get_if<BeaconMsg>(&output)) {
            auto samples = modulate_beacon(*beacon, d.beacon_hz);
            if (!samples) continue;
            d.own_tx_end_ms = beacon_start + samples->size() * 1000 / 12000;
            if (d.own_tx_slots.size() == kOwnSlotsKept) d.own_tx_slots.erase(d.own_tx_slots.begin());
            d.own_tx_slots.push_back(burst_start / kSlotMs);
            if (beacon->type == BeaconType::Answer) {
                open_window(d.window, BurstWindowState::Loose, d.own_tx_end_ms + 1500, 12000, d.own_tx_end_ms + 1500,
                            d.own_tx_end_ms + 45000);
            }
            events.push_back(event::TxAudio{std::move(*samples), beacon_start, true});
        } else if (auto* burst = std::get_if<BurstOut>(&output)) {
            auto modulated = modulate_burst(burst->header, burst->payload);
            auto* samples = std::get_if<std::vector<float>>(&modulated);
            if (samples == nullptr) continue;
            const std::uint64_t start = std::max(d.own_tx_end_ms + 100, burst_start);
            d.own_tx_end_ms = start + samples->size() * 1000 / 12000;
            d.session.last_tx_ms = d.own_tx_end_ms;
            events.push_back(event::TxAudio{std::move(*samples), start, false});
            const std::uint64_t end = d.own_tx_end_ms;
            if (!linked(d.session)) {
                d.window.state = BurstWindowState::Closed;
            } else {
                // The peer answers kReplyGapMs after ours ends. A disconnect burst keeps the
                // close window too, to hear the confirmation.
                const bool tight = d.session.bursts_started || burst->header.kind == kBurstDisconnect;
                const std::uint64_t reply = end + kReplyGapMs;
                open_window(d.window, tight ? BurstWindowState::Tight : BurstWindowState::Loose, reply,
                            tight ? kTightSpan : 12000, reply - kTightSpan / 12 + kShortestBurstMs, reply + 9000);
            }
        } else {
            events.push_back(std::move(std::get<LinkEvent>(output)));
        }
    }
}

std::vector<LinkEvent> link_feed_audio(LinkDriver& d, std::span<const float> samples, std::uint64_t now) {
    std::vector<LinkEvent> events;
    d.ring.insert(d.ring.end(), samples.begin(), samples.end());
    d.total_samples += samples.size();
    if (d.ring.size() > kRingSamples) {
        const std::size_t excess = d.ring.size() - kRingSamples;
        d.ring.erase(d.ring.begin(), d.ring.begin() + static_cast<std::ptrdiff_t>(excess));
        d.ring_base += excess;
    }

    const double elapsed = static_cast<double>(d.total_samples) / 12.0;
    if (!d.t0_ms || std::abs(*d.t0_ms + elapsed - static_cast<double>(now)) > 300) {
        d.t0_ms = static_cast<double>(now) - elapsed;
    }

    if (!d.slot_clock_started) {
        d.next_slot_ms = now / kSlotMs * kSlotMs + kSlotMs;
        d.slot_clock_started = true;
    }
    while (now >= d.next_slot_ms) {
        const std::uint64_t slot = d.next_slot_ms;
        d.next_slot_ms += kSlotMs;
        link_apply_outputs(d, link_on_slot(d.session, slot_even(slot)), now, std::nullopt, slot, events);
    }

    decode_beacons(d, now, events);
    run_burst_window(d, now, events);

    if (now >= d.last_tick_ms + 1000) {
        d.last_tick_ms = now;
        link_apply_outputs(d, link_on_tick(d.session, now), now, std::nullopt, std::nullopt, events);
    }
    return events;
}

std::vector<LinkEvent> link_handle_command(LinkDriver& d, const LinkDriverCmd& command, std::uint64_t now) {
    std::vector<LinkEvent> events;
    if (std::holds_alternative<cmd::Abort>(command)) {
        events.push_back(event::StopTx{});
        d.own_tx_end_ms = 0;
        d.window.state = BurstWindowState::Closed;
    }
    link_apply_outputs(d, link_session_command(d.session, command, now), now, std::nullopt, std::nullopt, events);
    return events;
}

bool link_transmitting(const LinkDriver& d, std::uint64_t now) { return now < d.own_tx_end_ms; }

}  // namespace wyr::link
