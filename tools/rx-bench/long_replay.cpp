// A long reception at the highest replay speed: consecutive FT8 slots, each the same synthetic
// slot (two stations in noise, so every slot decodes, teaches the call table and feeds the
// history), with the process's resident size read as slots complete.
#include <fmt/format.h>
#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>

#include "bench.hpp"
#include "engine.hpp"
#include "qv/encode.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"
#include "wav_files.hpp"

namespace rx_bench {
namespace {

namespace fs = std::filesystem;

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::vector<float> synthetic_slot() {
    std::vector<float> slot(180000, 0.0f);
    const std::pair<const char*, double> stations[] = {{"CQ K1ABC FN42", 1200.0},
                                                       {"W9XYZ K1ABC -12", 1800.0}};
    for (const auto& [message, freq_hz] : stations) {
        const auto wave =
            qv::synth_ft8(qv::encode_ft8(qv::pack77(message).value()), freq_hz, 0.05f, 0.5, 12000);
        for (std::size_t i = 0; i < slot.size(); ++i) slot[i] += wave[i];
    }
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (float& sample : slot) sample += noise(random);
    return slot;
}

// Counts "slot-done"s and reads the resident size at the ones asked for.
class MemoryEvents final : public wyr::EventSink {
public:
    explicit MemoryEvents(std::vector<std::size_t> marks) : marks_(std::move(marks)) {}

    void emit(const std::string& event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        if (event == "slot-done") {
            ++done_;
            decodes_ += payload["count"].get<std::uint64_t>();
            if (std::find(marks_.begin(), marks_.end(), done_) != marks_.end()) {
                fmt::print("slot {:>5}: resident {:.1f} MiB ({} decodes so far)\n", done_, resident_mib(),
                           decodes_);
                std::fflush(stdout);
            }
        }
        if (event == "rx-state" && payload["state"] == "stopped") {
            finished_ = true;
            changed_.notify_all();
        }
    }

    void wait_until_finished() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_; });
    }

private:
    const std::vector<std::size_t> marks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t done_ = 0;
    std::uint64_t decodes_ = 0;
    bool finished_ = false;
};

}  // namespace

int long_replay(std::size_t slots) {
    ScratchFolder folder;
    const fs::path source = folder.path() / "source.slot";
    if (const auto written = wyr::write_slot_wav(source.string(), synthetic_slot()); !written.ok()) {
        fmt::print(stderr, "rx-bench: {}\n", written.error().text);
        return 1;
    }
    const fs::path slot_folder = folder.path() / "slots";
    fs::create_directories(slot_folder);
    for (std::size_t i = 0; i < slots; ++i) fs::create_symlink(source, slot_folder / slot_file_name(i));

    MemoryEvents events({1, 100, 500, 1000, 1500, 2000, slots});
    wyr::Engine engine(events);
    const auto began = std::chrono::steady_clock::now();
    // The lightest decoding, so that thousands of slots take minutes; every stage still runs and
    // the history is still fed.
    wyr::DecoderOpts opts = wyr::default_decoder_opts();
    opts.passes = 1;
    opts.osd_order = 0;
    opts.ap = false;
    opts.coherent = 1;
    opts.align_full = 0;
    opts.align_tries = 1;
    const auto started = engine.start_rx(wyr::ReplaySource{slot_folder.string(), 200.0}, opts);
    if (!started.ok()) {
        fmt::print(stderr, "rx-bench: {}\n", started.error().text);
        return 1;
    }
    events.wait_until_finished();
    engine.stop_receive();
    fmt::print("{} slots in {:.0f} s\n", slots,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    return 0;
}

}  // namespace rx_bench
