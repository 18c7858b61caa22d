// tx-bench: the transmitter's timing on this machine's default sound card (run it inside
// scripts/with-pulseaudio.sh for the test audio server):
//   - audio onset: when the output stream first takes a sample of the signal, against the
//     planned 500 ms after the slot boundary, over 20 transmissions;
//   - tx_start to "waiting";
//   - halt to gate closed to PTT off, with the radio idle and in the middle of a poll of a radio
//     that takes 3 s per reply (giving way between requests only, and also while waiting).
// The corrected clock is moved before each transmission so that its boundary is 300 ms away.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "corrected_clock.hpp"
#include "fake_rig.hpp"
#include "tx.hpp"

namespace {

using namespace wyr;
using namespace wyr::transmit;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::int64_t system_now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Moves the corrected clock so that the next boundary of `slot_ms` is `before` away; answers the
// steady time of that boundary.
Clock::time_point boundary_in(milliseconds before, std::int64_t slot_ms) {
    const auto steady_now = Clock::now();
    const std::int64_t now_us = system_now_us();
    const std::int64_t boundary = (now_us / 1000 / slot_ms + 2) * slot_ms;
    set_clock_offset_us((boundary - before.count()) * 1000 - now_us);
    return steady_now + before;
}

// The sound card, with a watcher of the stream's play position and gate.
class WatchedAudio final : public TxAudio {
public:
    Result<TxDeviceInfo> find_output(const std::optional<std::string>& name) override {
        auto found = sound_card_audio().find_output(name);
        if (found.ok()) rate = found.value().sample_rate;
        return found;
    }
    Result<std::unique_ptr<TxOutputStream>> start(const TxDeviceInfo& device,
                                                  std::shared_ptr<GatedPlayback> playback) override {
        {
            std::lock_guard lock(mutex);
            current = playback;
        }
        return sound_card_audio().start(device, std::move(playback));
    }
    std::shared_ptr<GatedPlayback> playing() {
        std::lock_guard lock(mutex);
        return current;
    }
    // Before each transmission, so that the last one's stream is not taken for the next.
    void forget() {
        std::lock_guard lock(mutex);
        current.reset();
    }
    std::uint32_t rate = 0;

private:
    std::mutex mutex;
    std::shared_ptr<GatedPlayback> current;
};

class TimedEvents final : public EventSink {
public:
    void emit(const std::string& event, const nlohmann::json& payload) override {
        if (event != "tx-state") return;
        std::lock_guard lock(mutex_);
        states_.push_back({payload["state"].get<std::string>(), Clock::now()});
    }
    std::optional<Clock::time_point> when(const std::string& state) {
        std::lock_guard lock(mutex_);
        for (const auto& [name, at] : states_)
            if (name == state) return at;
        return std::nullopt;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        states_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, Clock::time_point>> states_;
};

void print_figures(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double worst = std::max(std::fabs(values.front()), std::fabs(values.back()));
    fmt::print("{:<44} median {:8.1f} ms   worst {:8.1f} ms   (n={})\n", what, values[values.size() / 2],
               worst, values.size());
}

TxRequest tune(double seconds, std::string ptt) {
    TxRequest request;
    request.freq_hz = 1000;
    request.level = 20;
    request.tune_s = seconds;
    request.ptt = std::move(ptt);
    request.ft4 = true;
    return request;
}

bool wait_for(const std::function<bool()>& done, milliseconds limit) {
    return transmit::testing::eventually(done, limit);
}

void onset_and_waiting(WatchedAudio& audio) {
    TimedEvents events;
    Cat cat(events, cat_log());
    Tx tx(events, cat, audio);
    std::vector<double> onset, to_waiting;
    for (int run = 0; run < 20; ++run) {
        events.clear();
        audio.forget();
        const Clock::time_point boundary = boundary_in(milliseconds(300), 7500);
        const Clock::time_point asked = Clock::now();
        if (auto started = tx.start(tune(0.5, "vox")); !started.ok()) {
            fmt::print(stderr, "tx_start: {}\n", started.error().text);
            std::exit(1);
        }
        // The first signal sample is the one after the lead-in: watch the position pass it.
        std::optional<Clock::time_point> first_signal;
        while (!events.when("done") && !events.when("error")) {
            const auto playback = audio.playing();
            if (!first_signal && playback && audio.rate > 0 && playback->position.load() > audio.rate / 2)
                first_signal = Clock::now();
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        if (events.when("error")) {
            fmt::print(stderr, "the transmission failed\n");
            std::exit(1);
        }
        to_waiting.push_back(ms(*events.when("waiting") - asked));
        if (first_signal) onset.push_back(ms(*first_signal - (boundary + milliseconds(500))));
    }
    clear_clock_offset();
    if (onset.size() != to_waiting.size()) {
        fmt::print(stderr, "a transmission's sound was never seen\n");
        std::exit(1);
    }
    // The first transmission also starts the audio layer (PortAudio probes every device).
    fmt::print("first transmission: onset {:.1f} ms, tx_start to \"waiting\" {:.1f} ms\n", onset.front(),
               to_waiting.front());
    print_figures("audio onset after boundary + 500 ms", onset);
    print_figures("tx_start to \"waiting\"", to_waiting);
    print_figures("the same, after the first: onset", {onset.begin() + 1, onset.end()});
    print_figures("the same, after the first: to \"waiting\"", {to_waiting.begin() + 1, to_waiting.end()});
}

// Halts a CAT-keyed carrier 1 s into its sound and times the gate closing and the unkey.
void halt_timing(WatchedAudio& audio, const char* what, int requests, milliseconds reply_after,
                 bool yield_waiting) {
    std::vector<double> to_gate, to_unkey;
    for (int run = 0; run < 5; ++run) {
        auto radio = std::make_shared<transmit::testing::FakeRigState>();
        radio->requests = requests;
        radio->reply_after = reply_after;
        radio->yield_while_waiting = yield_waiting;
        TimedEvents events;
        Cat cat(events, cat_log(), transmit::testing::fake_rigs(radio));
        CatConfig config;
        config.kind = "rigctld";
        config.poll_s = requests > 1 ? 0.15 : 30;
        // A slow radio's first read at connection is a whole pass; not part of the figure.
        if (!cat.connect(config, "/tmp").ok()) std::exit(1);
        Tx tx(events, cat, audio);
        boundary_in(milliseconds(300), 7500);
        if (!tx.start(tune(6, "cat")).ok()) std::exit(1);
        wait_for([&] { return events.when("tx").has_value(); }, milliseconds(10000));
        // A slow radio's poll starts again 150 ms after it gave way to the key: 1 s later it is
        // waiting for its first reply.
        std::this_thread::sleep_for(milliseconds(1000));
        const auto playback = audio.playing();
        const Clock::time_point halted = Clock::now();
        tx.halt();
        std::optional<Clock::time_point> gate_closed;
        while (!gate_closed) {
            if (!playback->gate_open.load()) gate_closed = Clock::now();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        wait_for([&] { return events.when("halted") || events.when("error"); }, milliseconds(20000));
        const auto ptt = radio->ptt_changes();
        if (ptt.size() != 2 || ptt[1].on) {
            fmt::print(stderr, "{}: the radio was not unkeyed\n", what);
            std::exit(1);
        }
        to_gate.push_back(ms(*gate_closed - halted));
        to_unkey.push_back(ms(ptt[1].at - halted));
        clear_clock_offset();
    }
    print_figures(fmt::format("halt to gate closed, {}", what).c_str(), to_gate);
    print_figures(fmt::format("halt to PTT off, {}", what).c_str(), to_unkey);
}

}  // namespace

int main() {
    WatchedAudio audio;
    onset_and_waiting(audio);
    halt_timing(audio, "idle radio", 1, milliseconds(0), false);
    halt_timing(audio, "slow poll, gives way between replies", 3, milliseconds(3000), false);
    halt_timing(audio, "slow poll, gives way while waiting", 3, milliseconds(3000), true);
    return 0;
}
