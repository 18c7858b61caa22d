// The recordings played live, as a radio would: each one into the sound server's default output
// from a slot boundary on, heard by live reception on the default input (its monitor), decoded
// with the options the page sends by default. Per slot it reports when the decodes were shown,
// measured from the slot's end, where a reply must already be keyed: the last decode minus
// the slot end, and the first. Run it inside scripts/with-pulseaudio.sh, on the cores to be
// measured (taskset -c 12,13 for a two-core machine).
#include <fmt/format.h>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "alert_sounds.hpp"
#include "applog.hpp"
#include "audio_devices.hpp"
#include "bench.hpp"
#include "corrected_clock.hpp"
#include "engine.hpp"
#include "playback_stream.hpp"
#include "wav_files.hpp"

namespace rx_bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kSlotMs = 15000;
// Opened this long before its boundary, so that only the gate decides when the slot starts.
constexpr std::int64_t kOpenAheadMs = 400;

struct SlotTimes {
    std::string label;
    std::optional<std::int64_t> decoding_ms;  // corrected clock
    std::optional<std::int64_t> first_ms;
    std::optional<std::int64_t> last_ms;
    std::optional<std::int64_t> done_ms;
    std::uint64_t count = 0;
};

class ArrivalEvents final : public wyr::EventSink {
public:
    void emit(const std::string& event, const nlohmann::json& payload) override {
        if (event != "slot-decoding" && event != "decode" && event != "slot-done") return;
        const std::int64_t now = wyr::corrected_now_ms();
        std::lock_guard lock(mutex_);
        SlotTimes& slot = slots_[payload["slot_ms"].get<std::int64_t>()];
        if (event == "slot-decoding") {
            slot.label = payload["slot"];
            slot.decoding_ms = now;
        } else if (event == "decode") {
            if (!slot.first_ms) slot.first_ms = now;
            slot.last_ms = now;
        } else {
            slot.done_ms = now;
            slot.count = payload["count"];
        }
        changed_.notify_all();
    }
    void wait_for_done(std::int64_t slot_ms, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return slots_[slot_ms].done_ms.has_value(); });
    }
    std::map<std::int64_t, SlotTimes> slots() const {
        std::lock_guard lock(mutex_);
        return slots_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::int64_t, SlotTimes> slots_;  // guarded by mutex_
};

// The page's defaults: the deepest preset, the band 100 to 3000 Hz, an own call for the
// a-priori hypotheses, and the threads its automatic CPU mode sends for `processors`.
wyr::DecoderOpts page_default_opts(unsigned processors) {
    wyr::DecoderOpts opts = wyr::default_decoder_opts();
    opts.f_min = 100;
    opts.f_max = 3000;
    opts.passes = 4;
    opts.align_tries = 5;
    opts.osd_order = 3;
    opts.osd_candidates = 120;
    opts.ap_calls = 200;
    opts.ap_pairs = 400;
    opts.ap_top = 12;
    opts.ap_candidates = 120;
    opts.align_full = 12;
    opts.my_call = "K1ABC";
    opts.threads = processors <= 8 ? 1 : processors <= 16 ? std::max(1u, std::min(2u, processors / 4)) : 0;
    return opts;
}

void sleep_until_ms(std::int64_t corrected_ms) {
    const std::int64_t left = corrected_ms - wyr::corrected_now_ms();
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
}

// One recording from a boundary on, through the default output.
class SlotPlayer {
public:
    bool start(const std::vector<float>& samples_12k, std::int64_t boundary_ms) {
        const auto output = wyr::find_output_device(std::nullopt);
        if (!output) return false;
        playback_ = std::make_shared<wyr::GatedPlayback>();
        playback_->samples = wyr::stretch_to_rate(samples_12k, 12000, output->sample_rate);
        auto opened = wyr::PlaybackStream::open(std::nullopt, playback_);
        if (std::holds_alternative<std::string>(opened)) {
            fmt::print(stderr, "rx-bench: {}\n", std::get<std::string>(opened));
            return false;
        }
        stream_ = std::move(std::get<std::unique_ptr<wyr::PlaybackStream>>(opened));
        sleep_until_ms(boundary_ms);
        playback_->gate_open = true;
        late_ms = wyr::corrected_now_ms() - boundary_ms;
        return true;
    }
    // How late the player itself was at the boundary (a loaded machine wakes it late).
    std::int64_t late_ms = 0;

private:
    std::shared_ptr<wyr::GatedPlayback> playback_;
    std::unique_ptr<wyr::PlaybackStream> stream_;
};

std::vector<fs::path> recordings() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(RX_BENCH_RECORDINGS_DIR)) {
        if (entry.path().extension() == ".wav") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The program log's first-look time per slot label (ms).
std::map<std::string, std::string> first_look_ms(const fs::path& log) {
    std::map<std::string, std::string> by_label;
    std::ifstream in(log);
    const std::regex line(R"(slot (\d{6}_\d{6}): first look took (\d+) ms)");
    for (std::string text; std::getline(in, text);) {
        std::smatch match;
        if (std::regex_search(text, match, line)) by_label[match[1]] = match[2];
    }
    return by_label;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

}  // namespace

int on_time(std::size_t rounds) {
    if (std::getenv("WYR_AUDIO_SERVER") == nullptr) {
        fmt::print(stderr, "rx-bench ontime plays into the sound server: run it inside scripts/with-pulseaudio.sh\n");
        return 2;
    }
    ScratchFolder folder;
    wyr::install_program_log(folder.path());
    std::vector<std::vector<float>> slots;
    std::vector<std::string> names;
    for (std::size_t round = 0; round < std::max<std::size_t>(rounds, 1); ++round) {
        for (const fs::path& file : recordings()) {
            auto loaded = wyr::load_wav_12k(file.string());
            if (!loaded.ok()) {
                fmt::print(stderr, "rx-bench: {}\n", loaded.error().text);
                return 1;
            }
            slots.push_back(std::move(loaded).value().samples);
            names.push_back(file.stem().string());
        }
    }

    ArrivalEvents events;
    wyr::Engine engine(events);
    const wyr::DecoderOpts opts = page_default_opts(wyr::processor_count());
    const auto started = engine.start_rx(wyr::LiveSource{}, opts);
    if (!started.ok()) {
        fmt::print(stderr, "rx-bench: {}\n", started.error().text);
        return 1;
    }
    // The first whole slot that begins at least a second from now.
    std::int64_t boundary = (wyr::corrected_now_ms() + 1000 + kOpenAheadMs) / kSlotMs * kSlotMs + kSlotMs;
    std::vector<std::int64_t> played;
    std::vector<std::int64_t> played_late;
    std::optional<SlotPlayer> previous;
    for (const std::vector<float>& samples : slots) {
        sleep_until_ms(boundary - kOpenAheadMs);
        SlotPlayer player;
        if (!player.start(samples, boundary)) return 1;
        played_late.push_back(player.late_ms);
        previous.emplace(std::move(player));
        played.push_back(boundary);
        boundary += kSlotMs;
    }
    events.wait_for_done(played.back(), std::chrono::seconds(60));
    engine.stop_receive();

    const auto times = events.slots();
    const auto first_looks = first_look_ms(folder.path() / "logs" / "decoder.log");
    fmt::print("{} processors, {} decoder threads, decode point {:.1f} s; times from the slot's end\n",
               wyr::processor_count(), opts.threads, opts.decode_at_s);
    fmt::print("{:<14} {:<14} {:>7} {:>7} {:>10} {:>12} {:>12} {:>12}\n", "slot", "recording", "played", "decodes",
               "first look", "first decode", "last decode", "slot-done");
    std::vector<double> last_after_end;
    std::size_t in_time = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        const std::int64_t end = played[i] + kSlotMs;
        const auto found = times.find(played[i]);
        if (found == times.end() || !found->second.done_ms) {
            fmt::print("{:<14} {:<14} not decoded\n", wyr::slot_label(static_cast<std::uint64_t>(played[i])), names[i]);
            continue;
        }
        const SlotTimes& t = found->second;
        const auto from_end = [&](const std::optional<std::int64_t>& at) {
            return at ? fmt::format("{:+} ms", *at - end) : std::string("-");
        };
        const auto look = first_looks.find(t.label);
        fmt::print("{:<14} {:<14} {:>+4} ms {:>7} {:>7} ms {:>12} {:>12} {:>12}\n", t.label, names[i], played_late[i],
                   t.count,
                   look == first_looks.end() ? "?" : look->second, from_end(t.first_ms), from_end(t.last_ms),
                   from_end(t.done_ms));
        const std::int64_t last = t.last_ms.value_or(*t.done_ms);
        last_after_end.push_back(static_cast<double>(last - end));
        if (last <= end) ++in_time;
    }
    fmt::print("last decode minus slot end over {} slots: median {:+.0f} ms, 90 % {:+.0f} ms, 95 % {:+.0f} ms, "
               "worst {:+.0f} ms; before the next slot began: {} of {} ({:.0f} %)\n",
               last_after_end.size(), percentile(last_after_end, 50), percentile(last_after_end, 90),
               percentile(last_after_end, 95), percentile(last_after_end, 100), in_time, last_after_end.size(),
               last_after_end.empty() ? 0.0 : 100.0 * static_cast<double>(in_time) / static_cast<double>(last_after_end.size()));
    return 0;
}

}  // namespace rx_bench
