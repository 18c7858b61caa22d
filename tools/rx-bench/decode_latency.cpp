// Replays the recordings through start_rx at the highest speed, as consecutive slots, and times
// each slot from its decode point ("slot-decoding": the replay hands the slot over and its
// decoder starts) to its first "decode" and to its "slot-done"; once with one decoder thread,
// once with all processors.
#include <fmt/format.h>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>

#include "applog.hpp"
#include "bench.hpp"
#include "engine.hpp"

namespace rx_bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One slot's marks, taken as its events arrive. An empty first_decode means that no "decode" event
// came for the slot, which is different from a decode after zero milliseconds.
struct SlotTimes {
    std::string label;
    Clock::time_point decoding;
    std::optional<Clock::time_point> first_decode;
    Clock::time_point done;
    std::uint64_t count = 0;
};

// Collects the marks under one mutex, since run() waits in wait_until_finished while emit fills
// the map. The wait ends on the "stopped" state, not on a count of slots.
class TimingEvents final : public wyr::EventSink {
public:
    void emit(const std::string& event, const nlohmann::json& payload) override {
        // Read before the lock is taken, so that waiting for the mutex doesn't lengthen the
        // measured time.
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex_);
        if (event == "rx-state" && payload["state"] == "stopped") {
            finished_ = true;
            changed_.notify_all();
            return;
        }
        if (event != "slot-decoding" && event != "decode" && event != "slot-done") return;
        // The entry is created by whichever event names the slot first. The numeric key keeps the
        // later table in time order.
        SlotTimes& slot = slots_[payload["slot_ms"].get<std::uint64_t>()];
        if (event == "slot-decoding") {
            slot.label = payload["slot"];
            slot.decoding = now;
        } else if (event == "decode") {
            // Later decodes of the same slot leave the first mark alone.
            if (!slot.first_decode) slot.first_decode = now;
        } else {
            slot.done = now;
            slot.count = payload["count"];
        }
    }

    // The predicate makes this return at once if the replay stopped before the call. The result is
    // a copy made under the lock, so the caller reads it without locking.
    std::map<std::uint64_t, SlotTimes> wait_until_finished() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_; });
        return slots_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, SlotTimes> slots_;
    bool finished_ = false;
};

// Each slot's first-look time from the program log: the first decodes wait for it, the rest of
// the slot's time is the full decode.
std::map<std::string, std::string> first_look_ms(const fs::path& log) {
    std::map<std::string, std::string> by_label;
    std::ifstream in(log);
    // The captured label, six digits, an underscore and six digits, is the key that run() looks up
    // with SlotTimes::label. If a label occurs twice, the later line wins.
    const std::regex line(R"(slot (\d{6}_\d{6}): first look took (\d+) ms)");
    for (std::string text; std::getline(in, text);) {
        std::smatch match;
        if (std::regex_search(text, match, line)) by_label[match[1]] = match[2];
    }
    return by_label;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::vector<fs::path> recordings() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(RX_BENCH_RECORDINGS_DIR)) {
        if (entry.path().extension() == ".wav") files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting gives each run the same sequence of recordings.
    std::sort(files.begin(), files.end());
    return files;
}

bool run(std::uint64_t threads, std::size_t rounds) {
    ScratchFolder folder;
    // Counts on across rounds, so repeated recordings get new names 15 s apart: with 3 recordings,
    // round two starts at slot 3, 250101_000045.wav.
    std::size_t slot = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
        for (const fs::path& recording : recordings())
            fs::create_symlink(recording, folder.path() / slot_file_name(slot++));
    }
    wyr::install_program_log(folder.path());
    // Declared before the engine that refers to it, and so destroyed after it.
    TimingEvents events;
    wyr::Engine engine(events);
    wyr::DecoderOpts opts = wyr::default_decoder_opts();
    opts.threads = threads;
    const auto started = engine.start_rx(wyr::ReplaySource{folder.path().string(), 200.0}, opts);
    if (!started.ok()) {
        fmt::print(stderr, "rx-bench: {}\n", started.error().text);
        return false;
    }
    const auto slots = events.wait_until_finished();
    engine.stop_receive();

    fmt::print("\nthreads {} ({} decoder threads), {} slots\n", threads,
               threads == 0 ? wyr::processor_count() : threads, slots.size());
    const auto first_looks = first_look_ms(folder.path() / "logs" / "decoder.log");
    fmt::print("{:<14} {:>7} {:>11} {:>16} {:>16}\n", "slot", "decodes", "first look", "to first decode",
               "to slot-done");
    std::vector<double> to_first;
    std::vector<double> to_done;
    for (const auto& [slot_ms, times] : slots) {
        // A slot without decodes shows -1 in its row but stays out of to_first, so it can't pull
        // the median down. Its slot-done time still counts.
        const double first = times.first_decode ? ms_between(times.decoding, *times.first_decode) : -1.0;
        const double done = ms_between(times.decoding, times.done);
        if (times.first_decode) to_first.push_back(first);
        to_done.push_back(done);
        const auto look = first_looks.find(times.label);
        fmt::print("{:<14} {:>7} {:>8} ms {:>13.0f} ms {:>13.0f} ms\n", times.label, times.count,
                   look == first_looks.end() ? "?" : look->second, first, done);
    }
    const Spread first = spread(to_first);
    const Spread done = spread(to_done);
    fmt::print("decode point to first decode: median {:.0f} ms, worst {:.0f} ms\n", first.median,
               first.worst);
    fmt::print("decode point to slot-done:    median {:.0f} ms, worst {:.0f} ms\n", done.median, done.worst);
    return true;
}

}  // namespace

int decode_latency(std::size_t rounds) {
    // Zero threads stands for all processors, as the printed heading resolves it. A rounds
    // argument of 0 still plays one round, and a failed start ends the benchmark with exit code 1.
    for (const std::uint64_t threads : {std::uint64_t{1}, std::uint64_t{0}}) {
        if (!run(threads, std::max<std::size_t>(rounds, 1))) return 1;
    }
    return 0;
}

}  // namespace rx_bench
