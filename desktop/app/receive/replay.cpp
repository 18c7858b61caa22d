/*
 * Plays recorded slots from disk through the waterfall, the level meter and the slot decoder. A
 * folder listing supplies the paths; the run then loads one file at a time and feeds it forward in
 * 0.2 s steps, sleeping after each so that the pace follows the chosen speed. Once the steps reach
 * the decode point, the samples so far are copied to a decoding thread, which is joined before the
 * slot is recorded and the next file begins. The stop flag is checked between files and between
 * steps.
 */
#include "replay.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "applog.hpp"
#include "engine_events.hpp"
#include "qv/waterfall.hpp"
#include "slot_decoder.hpp"
#include "slot_files.hpp"
#include "wav_files.hpp"

namespace wyr {
namespace {

constexpr std::size_t kStepSamples = 2400;  // 0.2 s at 12 kHz
// 5.9 s at 12 kHz, which falls inside the step from 69600 to 72000.
constexpr std::size_t kFt4DecodePoint = 70800;

// ".wav" alone is a hidden name without an extension, and so is not taken.
bool has_wav_extension(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    if (extension.size() != 4) return false;
    std::string lower;
    for (char c : extension) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".wav";
}

// Counted in samples from the slot's start: 13.5 s gives 162000. A zero, negative or NaN setting
// gives 0, so the decode starts with the first step.
std::size_t decode_point(const DecoderOpts& opts) {
    if (opts.ft4) return kFt4DecodePoint;
    const double point = opts.decode_at_s * 12000.0;
    return point > 0.0 ? static_cast<std::size_t>(point) : 0;
}

// The decode of one file, on a thread of its own so that the file plays on meanwhile.
class FileDecode {
public:
    // Destroying a joinable std::thread ends the program, so the destructor joins even when
    // play_file is left by an exception.
    ~FileDecode() { wait(); }
    void start(const EngineCtx& ctx, std::uint64_t slot_ms, std::vector<float> samples) {
        thread_ = std::thread([ctx, slot_ms, samples = std::move(samples)] {
            try {
                decode_slot(ctx, slot_ms, samples);
            } catch (...) {
                // An exception that left the thread function would terminate the process.
                log_panic("replay decoder");
            }
        });
        started_ = true;
    }
    // Stays true once the decode has ended.
    bool started() const { return started_; }
    void wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
    bool started_ = false;
};

void play_file(const EngineCtx& ctx, const Slot12k& slot, qv::WaterfallFft& waterfall,
               const std::atomic<bool>& stop, std::chrono::duration<double> pause) {
    emit_slot_event(*ctx.events, "slot", slot.slot_ms);
    const DecoderOpts opts = ctx.state->opts();
    const std::size_t n = slot.samples.size();
    // A file shorter than the decode point is due at its own end, so its last step still starts
    // the decode.
    const std::size_t due = std::min(decode_point(opts), n);
    const std::span<const float> samples(slot.samples);
    FileDecode decode;
    std::size_t i = 0;
    while (i < n && !stop.load()) {
        const std::size_t end = std::min(n, i + kStepSamples);
        const auto step = samples.subspan(i, end - i);
        const std::vector<qv::WaterfallRow> rows = waterfall.push(step);
        const LevelFigures level = measure_level(step);
        emit_level(*ctx.events, level.peak, level.rms);
        if (!rows.empty()) emit_wf_rows(*ctx.events, rows, slot.slot_ms + end / 12);
        // True in the step that reaches the due sample: for 162000 it is the one starting at
        // 160800, and the decoder gets the 163200 samples played by its end.
        if (!decode.started() && i + kStepSamples >= due) {
            decode.start(ctx, slot.slot_ms, std::vector<float>(samples.begin(), samples.begin() + end));
        }
        std::this_thread::sleep_for(pause);
        i = end;
    }
    // A stop before the decode point leaves no decode started, and then nothing is recorded
    // either.
    decode.wait();
    // The recording holds the whole slot as far as it was played.
    if (decode.started()) record_slot(ctx.state->opts(), slot.slot_ms, samples.first(i));
}

}  // namespace

Result<std::vector<std::string>> replay_files(const std::string& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec) return Result<std::vector<std::string>>::failure(ErrorCode::io, folder + ": " + ec.message());
    std::vector<std::filesystem::path> paths;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (has_wav_extension(it->path())) paths.push_back(it->path());
    }
    if (paths.empty())
        return Result<std::vector<std::string>>::failure(ErrorCode::not_found, "no .wav files in " + folder);
    // Directory iteration has no defined order, so the replay order comes from this sort.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> files;
    for (const auto& path : paths) files.push_back(path.string());
    return files;
}

void run_replay(const EngineCtx& ctx, const std::vector<std::string>& files, const std::atomic<bool>& stop,
                double speed) {
    emit_rx_state(*ctx.events, "running", "replaying " + std::to_string(files.size()) + " recorded slots");
    qv::WaterfallFft waterfall;
    // std::clamp would let NaN through, so it is replaced first. Speed 1 gives a pause of 0.2 s,
    // speed 200 one of 1 ms.
    const double clamped =
        std::isnan(speed) ? kMinReplaySpeed : std::clamp(speed, kMinReplaySpeed, kMaxReplaySpeed);
    const std::chrono::duration<double> pause(0.2 / clamped);
    for (const std::string& file : files) {
        if (stop.load()) break;
        const auto slot = load_wav_12k(file);
        // A file that does not load is reported and skipped; the rest still play.
        if (!slot.ok()) {
            emit_rx_state(*ctx.events, "error", slot.error().text);
            continue;
        }
        play_file(ctx, slot.value(), waterfall, stop, pause);
    }
    emit_rx_state(*ctx.events, "stopped", "replay finished");
}

}  // namespace wyr
