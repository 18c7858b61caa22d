// Developer benchmark and acceptance sweeps of the FT8 slot decoder.
//
//   qv-slot-bench [--reps N] [--dir DIR]     wall and processor time per slot at 1, 2 and all threads (FT8),
//                                            and per busy synthetic FT4 slot
//   qv-slot-bench --reference [--dir DIR]    decodes of the recordings against their .txt lists
//                 [--sequence]               ... taking the recordings as consecutive slots, in name
//                                            order, with one callsign table and decode history
//   qv-slot-bench --deep-cost [--reps N]     extra time per busy recording that the a-priori
//                                            hypotheses and the decode history cost
//   qv-slot-bench --noise N [--first K]      decodes found in N pure-noise slots (K on), each
//                                            slot on one thread, --threads of them side by side
//   qv-slot-bench --separated N              N slots of 20 well-separated -10 dB signals
//   qv-slot-bench --snr-calibration N        reported minus true SNR, FT8 and FT4: N slots of one
//                                            signal per 2 dB from -24 to +20 dB, and N crowded
//                                            slots over the same levels
//   qv-slot-bench --band-model N             recall on N slots of a model of the band at 10, 25 and 40
//                                            signals, and on N slots of each of three hard cases
//                                            (the strong pair also faded)
//                 [--hard-cases]             ... the hard cases alone
//   qv-slot-bench --sensitivity N            decode rate of N slots of one signal per level from
//                 [--fading HZ]              -25 to -17 dB, each slot on its own (no history, no
//                                            hypotheses); with --fading through two paths 1 ms
//                                            apart of that Doppler spread
//                 [--diagnose]               ... and the rate by the SNR the channel left each frame,
//                                            and where each failed slot from -20 dB up failed
//   qv-slot-bench --reference --deep         ... against the .deep.txt lists
//   --threads N                              decoder threads of --noise and --separated, slots decoded
//                                            side by side by --sensitivity, and the largest count
//                                            --reps timing uses (default: all cores), and
//                                            decoder threads of --reference (default: 1)
#include "qv/decode.hpp"
#include "qv/encode.hpp"
#include "qv/ft4.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"
#include "qv/thread_pool.hpp"
#include "qv/wav.hpp"
#include "band_model.hpp"
#include "fading_diagnosis.hpp"
#include "synthetic_slot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Slot {
    std::string name;
    std::vector<float> samples;
};

std::vector<float> read_wav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    qv::Wav12kResult result = qv::decode_wav_12k(bytes);
    if (const auto* error = std::get_if<std::string>(&result))
        throw std::runtime_error(path.string() + ": " + *error);
    return std::get<std::vector<float>>(std::move(result));
}

std::vector<fs::path> recording_paths(const fs::path& dir) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".wav") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// ---- synthetic slots

struct Signal {
    std::string text;
    double freq_hz;
    double dt_s;
    double snr_db;
};

std::string test_call(std::size_t i) {
    const char* prefixes[] = {"K", "W", "N", "DL", "G", "F", "JA", "VK", "PY", "OH"};
    return fmt::format("{}{}{}{}{}", prefixes[i % 10], (i / 10) % 10, static_cast<char>('A' + (i * 7) % 26),
                       static_cast<char>('A' + (i * 11 + 3) % 26), static_cast<char>('A' + (i * 5 + 1) % 26));
}

std::string test_message(std::size_t i) {
    const char* grids[] = {"FN42", "JO31", "IO91", "JN58", "PM95", "QF22", "GG66", "KP20", "EM12", "JO65"};
    switch (i % 3) {
        case 0:
            return fmt::format("CQ {} {}", test_call(i), grids[i % 10]);
        case 1:
            return fmt::format("{} {} {}", test_call(i + 50), test_call(i), grids[(i + 3) % 10]);
        default:
            return fmt::format("{} {} -{:02}", test_call(i + 60), test_call(i), 5 + i % 15);
    }
}

// Gaussian noise of unit variance plus each signal at its SNR in 2500 Hz; an
// FT4 slot when ft4 is set.
std::vector<float> synth_slot(const std::vector<Signal>& signals, std::mt19937& rng, bool ft4 = false) {
    namespace syn = qv::synthetic;
    std::vector<float> slot(ft4 ? qv::kFt4SlotSamples : qv::kFt8SlotSamples);
    syn::add_white_noise(slot, 1.0, rng());
    for (const Signal& s : signals) {
        const qv::PackResult<qv::Payload77> packed = qv::pack77(s.text);
        if (!packed) throw std::runtime_error("cannot pack " + s.text);
        const double amplitude = 1.0 / syn::noise_sigma_for_snr(1.0, s.snr_db, 12000);
        const std::vector<float> wave =
            ft4 ? syn::render_signal(qv::encode_ft4(*packed), s.freq_hz, s.dt_s, amplitude, 12000)
                : syn::render_signal(qv::encode_ft8(*packed), s.freq_hz, s.dt_s, amplitude, 12000);
        for (std::size_t i = 0; i < slot.size() && i < wave.size(); ++i) slot[i] += wave[i];
    }
    return slot;
}

// A busy band: `count` signals with levels spread over [snr_low, snr_low +
// snr_span], `freq_step` apart from 200 Hz; every `overlap_every`-th one
// overlaps its neighbour.
struct DenseBand {
    std::size_t count;
    double snr_low, snr_span;
    std::size_t snr_stride;
    double freq_step;
    double dt_low, dt_high;
    std::size_t overlap_every;
    double overlap_hz, overlap_dt;
    std::size_t first_message;
};

std::vector<Signal> dense_band(const DenseBand& band, std::mt19937& rng) {
    std::uniform_real_distribution<double> dt(band.dt_low, band.dt_high);
    std::vector<Signal> signals;
    for (std::size_t i = 0; i < band.count; ++i) {
        const double level =
            static_cast<double>((i * band.snr_stride) % band.count) / static_cast<double>(band.count - 1);
        double freq = 200.0 + band.freq_step * static_cast<double>(i);
        double start = dt(rng);
        if (i % band.overlap_every == band.overlap_every - 1) {
            freq = signals.back().freq_hz + band.overlap_hz;
            start = signals.back().dt_s + band.overlap_dt;
        }
        signals.push_back(
            {test_message(i + band.first_message), freq, start, band.snr_low + band.snr_span * level});
    }
    return signals;
}

// 40 FT8 signals from -24 to +5 dB over 200-2800 Hz; every fifth one overlaps
// its neighbour (20 Hz away, similar start).
std::vector<Signal> dense_signals(std::mt19937& rng) {
    return dense_band({40, -24.0, 29.0, 17, 65.0, -0.5, 1.5, 5, 20.0, 0.1, 0}, rng);
}

// 24 FT4 signals from -20 to +5 dB over 200-2900 Hz; every sixth one overlaps
// its neighbour (30 Hz away, similar start).
std::vector<Signal> dense_ft4_signals(std::mt19937& rng) {
    return dense_band({24, -20.0, 25.0, 7, 115.0, -0.3, 0.6, 6, 30.0, 0.05, 200}, rng);
}

std::vector<Signal> separated_signals(std::mt19937& rng) {
    std::uniform_real_distribution<double> dt(-0.5, 1.5);
    std::uniform_real_distribution<double> jitter(-10.0, 10.0);
    std::vector<Signal> signals;
    for (std::size_t i = 0; i < 20; ++i)
        signals.push_back(
            {test_message(i + 100), 300.0 + 120.0 * static_cast<double>(i) + jitter(rng), dt(rng), -10.0});
    return signals;
}

// ---- decoding helpers

qv::DecodeParams params_with_threads(std::uint64_t threads) {
    qv::DecodeParams params;
    params.threads = threads;
    return params;
}

// The program's one decoder pool, as the receive engine keeps one.
qv::ThreadPool& decoder_pool() {
    static qv::ThreadPool pool(std::max(1u, std::thread::hardware_concurrency()));
    return pool;
}

// A decode's context: the program's pool, diagnostics on standard error.
qv::DecodeContext decode_context(qv::CallHashes& hashes, qv::DecodeHistory* history = nullptr,
                                 std::int64_t cycle = 0) {
    return {
        &decoder_pool(), qv::stderr_log_sink(), qv::diagnostics_from_environment(), &hashes, history, cycle};
}

std::vector<qv::DecodeResult> decode(const std::vector<float>& samples, std::uint64_t threads) {
    qv::CallHashes hashes;
    return qv::decode_ft8(samples, params_with_threads(threads), decode_context(hashes));
}

// How a decode was found: "bp", "osd" or its a-priori or repeat label.
std::string route(const qv::DecodeResult& d) {
    return d.ap ? "[" + *d.ap + "]" : d.osd ? "(osd)" : "";
}

// Hashed calls are shown as <...> or <CALL> depending on what the table knew.
std::string normalise(const std::string& text) {
    static const std::regex hashed("<[^>]*>");
    std::string out = std::regex_replace(text, hashed, "<...>");
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// ---- modes

struct Reference {
    int snr;
    double dt;
    double freq;
    std::string message;
};

std::vector<Reference> read_reference(const fs::path& path) {
    std::vector<Reference> refs;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string time, tilde;
        Reference r;
        if (!(fields >> time >> r.snr >> r.dt >> r.freq >> tilde)) continue;
        std::getline(fields, r.message);
        r.message = r.message.substr(r.message.find_first_not_of(' '));
        // Some lists add the country after a wide gap.
        if (const std::size_t gap = r.message.find("   "); gap != std::string::npos) r.message.resize(gap);
        r.message = normalise(r.message);
        refs.push_back(r);
    }
    return refs;
}

struct Timing {
    double median_s = 0.0;
    double worst_s = 0.0;
    // The process's processor time per slot, all threads together: on a
    // shared machine the wall time of one thread also holds the waits for
    // its core, which this leaves out.
    double median_cpu_s = 0.0;
    std::size_t decodes = 0;
};

// `decode_count` decodes one slot and returns how many decodes it found.
Timing time_slots(const std::vector<Slot>& slots,
                  const std::function<std::size_t(const std::vector<float>&)>& decode_count, int reps) {
    std::vector<double> walls, cpus;
    std::size_t decodes = 0;
    for (int rep = 0; rep < reps; ++rep)
        for (const Slot& slot : slots) {
            const auto t0 = std::chrono::steady_clock::now();
            const std::clock_t c0 = std::clock();
            const std::size_t n = decode_count(slot.samples);
            cpus.push_back(static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
            walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            if (rep == 0) decodes += n;
        }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], walls.back(), cpus[cpus.size() / 2], decodes};
}

int run_timing(const fs::path& dir, int reps, std::uint64_t cores) {
    std::vector<Slot> recordings;
    // Busy slots only: recordings whose list holds at least ten messages.
    for (const fs::path& p : recording_paths(dir)) {
        fs::path txt = p;
        txt.replace_extension(".txt");
        if (read_reference(txt).size() >= 10) recordings.push_back({p.filename().string(), read_wav(p)});
    }
    std::mt19937 rng(20261216);
    const std::vector<Slot> dense = {{"dense", synth_slot(dense_signals(rng), rng)}};
    std::vector<Slot> dense_ft4;
    for (int i = 0; i < 5; ++i)
        dense_ft4.push_back({"dense ft4", synth_slot(dense_ft4_signals(rng), rng, true)});
    fmt::print("{:<22} {:>7} {:>10} {:>10} {:>10} {:>8}\n", "slots", "threads", "median s", "worst s", "median cpu",
               "decodes");
    std::vector<std::uint64_t> counts = {1};
    for (std::uint64_t n : {std::uint64_t{2}, cores})
        if (n > counts.back() && n <= cores) counts.push_back(n);
    for (std::uint64_t threads : counts) {
        const auto ft8 = [threads](const std::vector<float>& samples) {
            return decode(samples, threads).size();
        };
        const Timing rec = time_slots(recordings, ft8, reps);
        fmt::print("{:<22} {:>7} {:>10.3f} {:>10.3f} {:>10.3f} {:>8}\n",
                   fmt::format("busy recordings ({})", recordings.size()), threads, rec.median_s, rec.worst_s,
                   rec.median_cpu_s, rec.decodes);
        const Timing syn = time_slots(dense, ft8, reps);
        fmt::print("{:<22} {:>7} {:>10.3f} {:>10.3f} {:>10.3f} {:>8}\n", "dense synthetic (40)", threads,
                   syn.median_s, syn.worst_s, syn.median_cpu_s, syn.decodes);
    }
    // The FT4 decoder runs on its caller's thread alone.
    const Timing ft4 = time_slots(
        dense_ft4,
        [](const std::vector<float>& samples) {
            qv::CallHashes hashes;
            return qv::decode_ft4(samples, qv::Ft4Params{}, decode_context(hashes)).size();
        },
        reps);
    fmt::print("{:<22} {:>7} {:>10.3f} {:>10.3f} {:>10.3f} {:>8}\n",
               fmt::format("FT4 dense ({} x 24)", dense_ft4.size()), 1, ft4.median_s, ft4.worst_s,
               ft4.median_cpu_s, ft4.decodes);
    return 0;
}

struct SnrErrors {
    std::vector<int> errors;
    std::size_t missed = 0;
};

void print_snr_errors(const std::string& label, SnrErrors& e) {
    std::sort(e.errors.begin(), e.errors.end());
    if (e.errors.empty()) {
        fmt::print("{:<24} decoded 0  missed {}\n", label, e.missed);
        return;
    }
    const auto at = [&](std::size_t percent) { return e.errors[e.errors.size() * percent / 100]; };
    const auto within = [&](int db) {
        return std::count_if(e.errors.begin(), e.errors.end(), [db](int x) { return std::abs(x) <= db; });
    };
    fmt::print(
        "{:<24} decoded {:>3}  missed {:>3}  error median {:+} dB, 10%..90% {:+}..{:+} dB, within 1 dB {}, "
        "within 3 dB {}\n",
        label, e.errors.size(), e.missed, at(50), at(10), at(90), within(1), within(3));
}

int run_reference(const fs::path& dir, std::uint64_t threads, bool sequence, bool deep) {
    std::size_t total = 0, found = 0, off_tolerance = 0, extra = 0, snr_off = 0, dt_off = 0, freq_off = 0;
    std::vector<int> snr_errors;
    // Reported minus listed SNR by the listed level: below -17, -17..-10, -9..0, 1..10, above 10 dB.
    std::map<int, SnrErrors> snr_by_level;
    std::vector<std::string> extras, missing, tolerance_notes;
    qv::CallHashes shared_hashes;
    qv::DecodeHistory history;
    std::int64_t cycle = 0;
    for (const fs::path& wav : recording_paths(dir)) {
        fs::path txt = wav;
        txt.replace_extension(deep ? ".deep.txt" : ".txt");
        const std::vector<Reference> refs = read_reference(txt);
        qv::CallHashes own_hashes;
        const std::vector<qv::DecodeResult> results = qv::decode_ft8(
            read_wav(wav), params_with_threads(threads),
            decode_context(sequence ? shared_hashes : own_hashes, sequence ? &history : nullptr, cycle++));
        std::vector<bool> used(results.size(), false);
        const std::size_t found_before = found;
        for (const Reference& r : refs) {
            ++total;
            const auto it = std::find_if(results.begin(), results.end(), [&](const qv::DecodeResult& d) {
                return normalise(d.message) == r.message;
            });
            if (it == results.end()) {
                missing.push_back(fmt::format("{}: {:>4} {:>5.1f} {:>5.0f} {}", wav.filename().string(),
                                              r.snr, r.dt, r.freq, r.message));
                continue;
            }
            ++found;
            used[static_cast<std::size_t>(it - results.begin())] = true;
            snr_errors.push_back(it->snr_db - r.snr);
            snr_by_level[r.snr < -17 ? 0 : r.snr < -9 ? 1 : r.snr <= 0 ? 2 : r.snr <= 10 ? 3 : 4].errors.push_back(
                it->snr_db - r.snr);
            snr_off += std::abs(it->snr_db - r.snr) > 3;
            dt_off += std::abs(it->dt_s - r.dt) > 0.2;
            freq_off += std::abs(it->freq_hz - r.freq) > 3.0;
            if (std::abs(it->snr_db - r.snr) > 3 || std::abs(it->dt_s - r.dt) > 0.2 ||
                std::abs(it->freq_hz - r.freq) > 3.0) {
                ++off_tolerance;
                tolerance_notes.push_back(
                    fmt::format("{}: {} ref snr {} dt {:.1f} f {:.0f}; ours snr {} dt {:.2f} f {:.1f}",
                                wav.filename().string(), r.message, r.snr, r.dt, r.freq, it->snr_db, it->dt_s,
                                it->freq_hz));
            }
        }
        fmt::print("{:<22} listed {:>3}  found {:>3}  decodes {:>3}\n", wav.filename().string(), refs.size(),
                   found - found_before, results.size());
        for (std::size_t i = 0; i < results.size(); ++i)
            if (!used[i]) {
                ++extra;
                const qv::DecodeResult& d = results[i];
                extras.push_back(fmt::format("{}: {:>4} {:>5.1f} {:>5.0f} {} {} matches {}",
                                             wav.filename().string(), d.snr_db, d.dt_s, d.freq_hz, d.message,
                                             route(d), d.matches));
            }
    }
    fmt::print("reference messages: {}  found: {} ({:.1f}%)  outside tolerance: {}  extra decodes: {}\n",
               total, found,
               100.0 * static_cast<double>(found) / static_cast<double>(std::max<std::size_t>(total, 1)),
               off_tolerance, extra);
    std::sort(snr_errors.begin(), snr_errors.end());
    if (!snr_errors.empty())
        fmt::print(
            "outside SNR 3 dB: {}  DT 0.2 s: {}  frequency 3 Hz: {}  SNR error (ours - listed) median {} dB, "
            "10%..90% {}..{} dB\n",
            snr_off, dt_off, freq_off, snr_errors[snr_errors.size() / 2], snr_errors[snr_errors.size() / 10],
            snr_errors[snr_errors.size() * 9 / 10]);
    const char* levels[] = {"listed below -17 dB", "listed -17..-10 dB", "listed -9..0 dB", "listed +1..+10 dB",
                            "listed above +10 dB"};
    for (auto& [level, errors] : snr_by_level) print_snr_errors(levels[level], errors);
    for (const std::string& m : missing) fmt::print("missing  {}\n", m);
    for (const std::string& t : tolerance_notes) fmt::print("tolerance {}\n", t);
    for (const std::string& e : extras) fmt::print("extra    {}\n", e);
    return 0;
}

// The busy recordings decoded in name order as consecutive slots, once with
// the engine's settings (hypotheses, one table and history) and once without
// hypotheses or history; the time each slot costs more with them.
int run_deep_cost(const fs::path& dir, int reps) {
    std::vector<Slot> recordings;
    for (const fs::path& p : recording_paths(dir)) {
        fs::path txt = p;
        txt.replace_extension(".txt");
        if (read_reference(txt).size() >= 10) recordings.push_back({p.filename().string(), read_wav(p)});
    }
    const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<double> extra;
    std::size_t deep_decodes = 0, plain_decodes = 0;
    for (int rep = 0; rep < reps; ++rep) {
        qv::CallHashes deep_hashes;
        qv::DecodeHistory history;
        qv::DecodeParams deep = params_with_threads(cores), plain = params_with_threads(cores);
        plain.ap = false;
        for (std::size_t i = 0; i < recordings.size(); ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            const std::size_t n_deep =
                qv::decode_ft8(recordings[i].samples, deep,
                               decode_context(deep_hashes, &history, static_cast<std::int64_t>(i)))
                    .size();
            const auto t1 = std::chrono::steady_clock::now();
            qv::CallHashes plain_hashes;
            const std::size_t n_plain =
                qv::decode_ft8(recordings[i].samples, plain, decode_context(plain_hashes)).size();
            const auto t2 = std::chrono::steady_clock::now();
            extra.push_back(std::chrono::duration<double>((t1 - t0) - (t2 - t1)).count());
            if (rep == 0) deep_decodes += n_deep, plain_decodes += n_plain;
        }
    }
    std::sort(extra.begin(), extra.end());
    fmt::print("busy recordings: {} x {} reps, {} threads; decodes with / without: {} / {}\n",
               recordings.size(), reps, cores, deep_decodes, plain_decodes);
    fmt::print("extra time per slot for hypotheses and history: median {:.3f} s, worst {:.3f} s\n",
               extra[extra.size() / 2], extra.back());
    return 0;
}

// Slots first .. first + count - 1 of one seeded series, each decoded on one thread, `jobs` of
// them side by side; the decodes listed in slot order.
int run_noise(int count, int first, std::uint64_t jobs) {
    std::mt19937 rng(7);
    for (int i = 0; i < first; ++i) rng();
    std::vector<std::uint32_t> seeds(static_cast<std::size_t>(std::max(count, 0)));
    for (std::uint32_t& seed : seeds) seed = rng();
    std::vector<std::vector<qv::DecodeResult>> results(seeds.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < seeds.size(); i = next++) {
            // As synth_slot makes a slot without signals from the series' next draw.
            std::vector<float> slot(qv::kFt8SlotSamples);
            qv::synthetic::add_white_noise(slot, 1.0, seeds[i]);
            results[i] = decode(slot, 1);
        }
    };
    std::vector<std::thread> workers;
    for (std::uint64_t j = 0; j < std::max<std::uint64_t>(jobs, 1); ++j) workers.emplace_back(work);
    for (std::thread& w : workers) w.join();
    std::size_t decodes = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        for (const qv::DecodeResult& d : results[i])
            fmt::print("noise slot {}: {} {} {:.0f} {}\n", static_cast<std::size_t>(first) + i, d.message, d.snr_db,
                       d.freq_hz, d.osd ? fmt::format("(osd {:.3f})", d.osd_distance) : "");
        decodes += results[i].size();
    }
    fmt::print("pure-noise slots: {}  decodes: {}\n", count, decodes);
    return 0;
}

int run_separated(int count, std::uint64_t threads) {
    std::mt19937 rng(11);
    std::size_t total = 0, good = 0;
    for (int i = 0; i < count; ++i) {
        const std::vector<Signal> signals = separated_signals(rng);
        const std::vector<qv::DecodeResult> results = decode(synth_slot(signals, rng), threads);
        for (const Signal& s : signals) {
            ++total;
            const bool ok = std::any_of(results.begin(), results.end(), [&](const qv::DecodeResult& d) {
                return d.message == s.text && std::abs(d.freq_hz - s.freq_hz) <= 1.0 &&
                       std::abs(d.dt_s - s.dt_s) <= 0.05;
            });
            if (ok)
                ++good;
            else
                fmt::print("slot {}: not found within tolerance: {} at {:.1f} Hz, {:.2f} s\n", i, s.text,
                           s.freq_hz, s.dt_s);
        }
    }
    fmt::print("separated -10 dB signals: {}  decoded within tolerance: {}\n", total, good);
    return 0;
}

// Reported minus true SNR of the decodes of `signals`, by the true level's key.
void collect_snr_errors(const std::vector<Signal>& signals, const std::vector<qv::DecodeResult>& results,
                        const std::function<SnrErrors&(const Signal&)>& bucket) {
    for (const Signal& s : signals) {
        const auto it = std::find_if(results.begin(), results.end(),
                                     [&](const qv::DecodeResult& d) { return d.message == s.text; });
        if (it == results.end())
            ++bucket(s).missed;
        else
            bucket(s).errors.push_back(it->snr_db - static_cast<int>(std::lround(s.snr_db)));
    }
}

std::vector<qv::DecodeResult> decode_mode(const std::vector<float>& samples, bool ft4) {
    if (!ft4) return decode(samples, 1);
    qv::CallHashes hashes;
    return qv::decode_ft4(samples, qv::Ft4Params{}, decode_context(hashes));
}

// Reported minus true SNR per 2 dB step of the true level from -24 to +20 dB,
// FT8 and FT4: `count` slots of one signal per step, and `count` crowded
// slots whose signals (40 FT8, 24 FT4) spread over the same levels.
int run_snr_calibration(int count) {
    constexpr int kLow = -24, kHigh = 20;
    for (const bool ft4 : {false, true}) {
        const char* mode = ft4 ? "FT4" : "FT8";
        std::mt19937 rng(23);
        std::uniform_real_distribution<double> freq(400.0, 2600.0), dt(-0.3, ft4 ? 0.6 : 1.2);
        std::map<int, SnrErrors> lone, crowded;
        for (int i = 0; i < count; ++i)
            for (int level = kLow; level <= kHigh; level += 2) {
                const std::vector<Signal> signals = {
                    {test_message(static_cast<std::size_t>(i)), freq(rng), dt(rng), double(level)}};
                collect_snr_errors(signals, decode_mode(synth_slot(signals, rng, ft4), ft4),
                                   [&](const Signal&) -> SnrErrors& { return lone[level]; });
            }
        const DenseBand band = ft4 ? DenseBand{24, double(kLow), double(kHigh - kLow), 7, 115.0, -0.3, 0.6, 6,
                                               30.0, 0.05, 200}
                                   : DenseBand{40, double(kLow), double(kHigh - kLow), 17, 65.0, -0.5, 1.5, 5,
                                               20.0, 0.1, 0};
        for (int i = 0; i < count; ++i) {
            const std::vector<Signal> signals = dense_band(band, rng);
            collect_snr_errors(signals, decode_mode(synth_slot(signals, rng, ft4), ft4),
                               [&](const Signal& s) -> SnrErrors& {
                                   const int step = static_cast<int>(std::floor((s.snr_db - kLow) / 2.0));
                                   return crowded[kLow + 2 * step];
                               });
        }
        for (int level = kLow; level <= kHigh; level += 2)
            print_snr_errors(fmt::format("{} lone {:+} dB", mode, level), lone[level]);
        for (int level = kLow; level <= kHigh; level += 2)
            print_snr_errors(fmt::format("{} crowded {:+}..{:+} dB", mode, level, level + 1), crowded[level]);
    }
    return 0;
}

struct Recall {
    std::size_t sent = 0;
    std::size_t found = 0;
};

std::string recall_text(const Recall& r) {
    const double share = static_cast<double>(r.found) / static_cast<double>(std::max<std::size_t>(r.sent, 1));
    return fmt::format("{:>4} of {:>4} ({:5.1f} %)", r.found, r.sent, 100.0 * share);
}

bool decoded(const std::vector<qv::DecodeResult>& results, const std::string& text) {
    const std::string wanted = normalise(text);
    return std::any_of(results.begin(), results.end(),
                       [&](const qv::DecodeResult& d) { return normalise(d.message) == wanted; });
}

// Recall on the band model at 10, 25 and 40 signals, `count` slots each, by
// the signals' role, with the decodes of no sent message; then the cases
// real slots show: a +20 and a +17 dB signal under 2 Hz apart at the same
// time, a signal 8-10 Hz beside one 15 dB stronger, and nonstandard calls at
// +5 dB.
int run_band_model(int count, std::uint64_t threads, bool hard_cases_only) {
    namespace bench = qv::bench;
    for (const std::size_t density : {10, 25, 40}) {
        if (hard_cases_only) break;
        Recall all;
        std::map<bench::BandRole, Recall> by_role;
        std::size_t unsent = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t seed = 1000 * density + static_cast<std::size_t>(i);
            const bench::BandSlot slot = bench::band_slot(density, seed);
            const std::vector<qv::DecodeResult> results = decode(slot.samples, threads);
            for (const bench::BandSignal& s : slot.signals) {
                const bool ok = decoded(results, s.text);
                ++all.sent, ++by_role[s.role].sent;
                all.found += ok, by_role[s.role].found += ok;
            }
            for (const qv::DecodeResult& d : results) {
                const bool sent = std::any_of(slot.signals.begin(), slot.signals.end(), [&](const auto& s) {
                    return normalise(s.text) == normalise(d.message);
                });
                if (!sent) {
                    ++unsent;
                    fmt::print("{} signals, slot {}: decoded what no one sent: {}\n", density, i, d.message);
                }
            }
        }
        fmt::print("band of {:>2} signals: found {}  decodes of nothing sent {}\n", density, recall_text(all),
                   unsent);
        for (const auto& [role, recall] : by_role)
            fmt::print("    {:<28} {}\n", bench::role_name(role), recall_text(recall));
    }
    std::mt19937_64 rng(4040);
    std::uniform_real_distribution<double> freq(300.0, 2700.0), dt(-0.5, 1.5), gap(0.5, 1.9);
    Recall strong, both;
    for (int i = 0; i < count; ++i) {
        const double f = freq(rng), t = dt(rng);
        const std::vector<bench::BandSignal> pair = {{"CQ K1ABC FN42", f, t, 20.0},
                                                     {"W9XYZ G4ABC IO91", f + gap(rng), t, 17.0}};
        const std::vector<qv::DecodeResult> results = decode(bench::render_band(pair, rng(), false), threads);
        const bool first = decoded(results, pair[0].text), second = decoded(results, pair[1].text);
        strong.sent += 2, strong.found += first + second;
        ++both.sent, both.found += first && second;
    }
    fmt::print("+20 and +17 dB under 2 Hz apart: signals {}  pairs with both {}\n", recall_text(strong),
               recall_text(both));
    // The same pair as real bands bring it: each station through its own fading path, at
    // any phase to the other and any spacing under 2 Hz. Where one fades the other takes
    // its tones, by 8-12 dB in some symbols, so neither frame keeps its own strongest tones.
    std::mt19937_64 faded_rng(4041);
    std::uniform_real_distribution<double> spread(0.1, 1.0), near(0.0, 1.9),
        turn(0.0, 2.0 * std::numbers::pi);
    Recall faded, faded_both;
    for (int i = 0; i < count; ++i) {
        const double f = freq(faded_rng), t = dt(faded_rng);
        std::vector<bench::BandSignal> pair = {{"CQ K1ABC FN42", f, t, 20.0},
                                               {"W9XYZ G4ABC IO91", f + near(faded_rng), t, 17.0}};
        pair[1].phase_rad = turn(faded_rng);
        for (bench::BandSignal& s : pair) s.fading_hz = spread(faded_rng);
        const std::vector<qv::DecodeResult> results =
            decode(bench::render_band(pair, faded_rng(), false), threads);
        const bool first = decoded(results, pair[0].text), second = decoded(results, pair[1].text);
        faded.sent += 2, faded.found += first + second;
        ++faded_both.sent, faded_both.found += first && second;
    }
    fmt::print("... each faded, at any phase: signals {}  pairs with both {}\n", recall_text(faded),
               recall_text(faded_both));
    // A signal 8-10 Hz beside one 15 dB stronger, at the same time or up to half a second
    // from it, as two recorded slots hold them (-3 dB beside +12 dB; -18 dB beside -3 dB).
    // Their tones sit 1.6 spacings apart: in the symbols where they come within a few hertz
    // the stronger one's fit may take part of the weaker one's power.
    std::mt19937_64 beside_rng(4042);
    std::uniform_real_distribution<double> strong_level(-3.0, 12.0), apart(8.0, 10.0), later(0.0, 0.5),
        drift(-1.0, 1.0);
    std::bernoulli_distribution above(0.5), same_time(0.5);
    Recall weak_beside, strong_beside;
    for (int i = 0; i < count; ++i) {
        const double f = freq(beside_rng), t = dt(beside_rng), level = strong_level(beside_rng);
        const double side = above(beside_rng) ? 1.0 : -1.0;
        const double offset = same_time(beside_rng) ? 0.0 : later(beside_rng);
        std::vector<bench::BandSignal> pair = {{"ES3AT R4HM -06", f, t, level},
                                               {"JO1LVZ PD1PDR JO21", f + side * apart(beside_rng), t + offset,
                                                level - 15.0}};
        // A third of the stronger ones steady, a third faded, a third drifting: a
        // real station's subtraction leaves more behind than a clean one's.
        if (i % 3 == 1) pair[0].fading_hz = spread(beside_rng);
        if (i % 3 == 2) pair[0].drift_hz = drift(beside_rng);
        const std::vector<qv::DecodeResult> results =
            decode(bench::render_band(pair, beside_rng(), false), threads);
        const bool weak_ok = decoded(results, pair[1].text);
        ++strong_beside.sent, strong_beside.found += decoded(results, pair[0].text);
        ++weak_beside.sent, weak_beside.found += weak_ok;
        if (!weak_ok)
            fmt::print("beside slot {}: not decoded: {:+.1f} dB at {:+.1f} Hz {:+.2f} s from {:+.1f} dB\n", i,
                       level - 15.0, pair[1].freq_hz - f, offset, level);
    }
    fmt::print("15 dB under a signal 8-10 Hz away: weaker {}  stronger {}\n", recall_text(weak_beside),
               recall_text(strong_beside));
    Recall odd;
    for (int i = 0; i < count; ++i) {
        const std::vector<bench::BandSignal> calls = {{"CQ PA33EUDXF", freq(rng), dt(rng), 5.0},
                                                      {"<PA3ABC> PA33EUDXF RR73", freq(rng), dt(rng), 5.0}};
        const std::vector<qv::DecodeResult> results =
            decode(bench::render_band(calls, rng(), false), threads);
        for (const bench::BandSignal& s : calls) {
            const bool ok = decoded(results, s.text);
            ++odd.sent, odd.found += ok;
            if (!ok) fmt::print("nonstandard slot {}: not decoded: {}\n", i, s.text);
        }
    }
    fmt::print("CQ PA33EUDXF and <...> PA33EUDXF RR73 at +5 dB: {}\n", recall_text(odd));
    return 0;
}

// One slot of the sensitivity sweep: its own seed for everything, so the
// slots are the same whatever the thread count. `signal_alone` receives the
// signal after the channel, without the noise.
std::vector<float> sensitivity_slot(const Signal& signal, std::uint64_t seed, std::optional<double> fading_hz,
                                    std::vector<float>& signal_alone) {
    namespace syn = qv::synthetic;
    std::vector<float> slot(qv::kFt8SlotSamples, 0.0f);
    syn::add_white_noise(slot, 1.0, seed);
    const qv::PackResult<qv::Payload77> packed = qv::pack77(signal.text);
    if (!packed) throw std::runtime_error("cannot pack " + signal.text);
    const double amplitude = 1.0 / syn::noise_sigma_for_snr(1.0, signal.snr_db, 12000);
    std::vector<float> wave =
        syn::render_signal(qv::encode_ft8(*packed), signal.freq_hz, signal.dt_s, amplitude, 12000);
    if (fading_hz) wave = syn::apply_fading(wave, {*fading_hz}, 12000, seed + 1);
    for (std::size_t i = 0; i < slot.size() && i < wave.size(); ++i) slot[i] += wave[i];
    signal_alone = std::move(wave);
    return slot;
}

// The failed slots from -20 dB up, each with where its decode failed.
void print_diagnoses(const std::vector<std::optional<qv::bench::SlotDiagnosis>>& diagnoses, std::size_t slots,
                     int low) {
    fmt::print("failed slot diagnosis (rank: nearest candidate; align: grid's best Costas trial - true; "
               "decodes: candidate / at true place; faded data symbols; SNR unfaded / frame)\n");
    std::map<int, std::array<std::size_t, 5>> tally;
    for (std::size_t i = 0; i < diagnoses.size(); ++i) {
        if (!diagnoses[i]) continue;
        const qv::bench::SlotDiagnosis& d = *diagnoses[i];
        const int level = low + static_cast<int>(i / slots);
        fmt::print("{:>4} dB slot {:>3}: rank {:>4}  align {:+6.1f} ms {:+5.2f} Hz  decodes {} / {}  faded {:>2}  "
                   "SNR {:+6.1f} / {:+6.1f} dB\n",
                   level, i % slots, d.rank ? fmt::format("{}", *d.rank) : "none", d.align_dt_ms, d.align_df_hz,
                   d.candidate_decodes ? "yes" : "no", d.true_place_decodes ? "yes" : "no", d.fades.faded,
                   d.fades.unfaded_snr_db, d.fades.frame_snr_db);
        auto& t = tally[level];
        ++t[0];
        t[1] += !d.rank || *d.rank >= 20;
        t[2] += d.candidate_decodes;
        t[3] += d.true_place_decodes;
        t[4] += d.fades.frame_snr_db < -21.4;
    }
    for (const auto& [level, t] : tally)
        fmt::print("{:>4} dB: failed {:>3}  no candidate in the first 20 {:>3}  candidate alone decodes {:>3}  "
                   "true place decodes {:>3}  frame below -21.4 dB {:>3}\n",
                   level, t[0], t[1], t[2], t[3], t[4]);
}

int run_sensitivity(int count, std::uint64_t jobs, std::optional<double> fading_hz, bool diagnose) {
    constexpr int kLow = -25, kHigh = -17;
    const auto slots = static_cast<std::size_t>(std::max(count, 1));
    const std::size_t levels = kHigh - kLow + 1;
    struct Outcome {
        bool found = false;
        std::size_t others = 0;
        // The decodes of messages that were not sent, with how each was found.
        std::vector<std::string> unsent;
        // With the diagnosis: the SNR the channel left the frame.
        double realised_db = 0.0;
    };
    std::vector<Outcome> outcomes(levels * slots);
    std::vector<std::optional<qv::bench::SlotDiagnosis>> diagnoses(outcomes.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        qv::DecodeParams params;
        params.ap = false;
        for (std::size_t i = next++; i < outcomes.size(); i = next++) {
            const int level = kLow + static_cast<int>(i / slots);
            const std::size_t n = i % slots;
            std::mt19937_64 gen(1000003ULL * static_cast<std::uint64_t>(level - kLow) + n);
            const Signal signal{test_message(n), 400.0 + 2200.0 * qv::synthetic::unit_uniform(gen),
                                -0.3 + 1.5 * qv::synthetic::unit_uniform(gen), static_cast<double>(level)};
            qv::CallHashes hashes;
            std::vector<float> signal_alone;
            const std::vector<float> slot = sensitivity_slot(signal, gen(), fading_hz, signal_alone);
            const std::vector<qv::DecodeResult> results =
                qv::decode_ft8(slot, params, qv::DecodeContext{nullptr, {}, {}, &hashes});
            for (const qv::DecodeResult& d : results) {
                if (d.message == signal.text)
                    outcomes[i].found = true;
                else {
                    ++outcomes[i].others;
                    outcomes[i].unsent.push_back(fmt::format(
                        "{} {:+} dB at {:.1f} Hz {:+.2f} s, {} matches, {} checks, {} (sent at {:.1f} Hz {:+.2f} s)",
                        d.message, d.snr_db, d.freq_hz, d.dt_s, d.matches, d.unsatisfied_checks,
                        d.ap ? *d.ap : d.osd ? fmt::format("osd {:.3f}", d.osd_distance) : "bp", signal.freq_hz,
                        signal.dt_s));
                }
            }
            if (diagnose)
                outcomes[i].realised_db =
                    qv::bench::symbol_fades(signal_alone, signal.text, signal.freq_hz, signal.dt_s, 1.0).frame_snr_db;
            if (diagnose && !outcomes[i].found && level >= -20)
                diagnoses[i] = qv::bench::diagnose_slot(slot, signal_alone, signal.text, signal.freq_hz,
                                                        signal.dt_s, 1.0);
        }
    };
    std::vector<std::thread> workers;
    for (std::uint64_t j = 0; j < std::max<std::uint64_t>(jobs, 1); ++j) workers.emplace_back(work);
    for (std::thread& w : workers) w.join();

    fmt::print("channel: {}; {} slots per level\n",
               fading_hz ? fmt::format("two paths 1 ms apart, {} Hz Doppler spread", *fading_hz) : "AWGN",
               slots);
    fmt::print("{:>7} {:>8} {:>7} {:>7}\n", "SNR dB", "decoded", "rate", "others");
    std::vector<double> rates;
    std::size_t others = 0;
    for (std::size_t l = 0; l < levels; ++l) {
        std::size_t found = 0, wrong = 0;
        for (std::size_t n = 0; n < slots; ++n) {
            found += outcomes[l * slots + n].found;
            wrong += outcomes[l * slots + n].others;
        }
        rates.push_back(static_cast<double>(found) / static_cast<double>(slots));
        others += wrong;
        fmt::print("{:>7} {:>8} {:>6.0f}% {:>7}\n", kLow + static_cast<int>(l), found, 100.0 * rates.back(),
                   wrong);
    }
    // The 50 % point, interpolated between the first two levels that straddle it.
    for (std::size_t l = 1; l < levels; ++l)
        if (rates[l - 1] < 0.5 && rates[l] >= 0.5) {
            const double at =
                kLow + static_cast<double>(l - 1) + (0.5 - rates[l - 1]) / (rates[l] - rates[l - 1]);
            fmt::print("50% point: {:.2f} dB\n", at);
            break;
        }
    fmt::print("other decodes: {}\n", others);
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        for (const std::string& text : outcomes[i].unsent)
            fmt::print("{:>4} dB slot {:>3}: decoded what no one sent: {}\n", kLow + static_cast<int>(i / slots),
                       i % slots, text);
    if (diagnose) {
        // The decode rate by the SNR the channel left, against the AWGN sweep's.
        std::map<int, std::pair<std::size_t, std::size_t>> by_realised;
        for (const Outcome& o : outcomes) {
            auto& [found, all] = by_realised[static_cast<int>(std::floor(o.realised_db))];
            found += o.found;
            ++all;
        }
        fmt::print("{:>14} {:>6} {:>7}\n", "realised dB", "slots", "rate");
        for (const auto& [db, counts] : by_realised)
            if (db >= -30 && db <= -10)
                fmt::print("{:>6}..{:<6} {:>6} {:>6.0f}%\n", db, db + 1, counts.second,
                           100.0 * static_cast<double>(counts.first) / static_cast<double>(counts.second));
        print_diagnoses(diagnoses, slots, kLow);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        fs::path dir = QV_RECORDINGS_DIR;
        int reps = 3;
        std::string mode = "timing";
        int count = 0;
        int first = 0;
        bool sequence = false;
        bool deep = false;
        bool diagnose = false;
        bool hard_cases = false;
        std::optional<double> fading_hz;
        std::uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
        bool threads_given = false;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--dir")
                dir = value();
            else if (arg == "--reps")
                reps = std::stoi(value());
            else if (arg == "--reference")
                mode = "reference";
            else if (arg == "--sequence")
                sequence = true;
            else if (arg == "--deep")
                deep = true;
            else if (arg == "--fading")
                fading_hz = std::stod(value());
            else if (arg == "--diagnose")
                diagnose = true;
            else if (arg == "--threads")
                threads = std::max(1, std::stoi(value())), threads_given = true;
            else if (arg == "--deep-cost")
                mode = "deep-cost";
            else if (arg == "--noise")
                mode = "noise", count = std::stoi(value());
            else if (arg == "--first")
                first = std::stoi(value());
            else if (arg == "--separated")
                mode = "separated", count = std::stoi(value());
            else if (arg == "--band-model")
                mode = "band-model", count = std::stoi(value());
            else if (arg == "--hard-cases")
                hard_cases = true;
            else if (arg == "--snr-calibration")
                mode = "snr-calibration", count = std::stoi(value());
            else if (arg == "--sensitivity")
                mode = "sensitivity", count = std::stoi(value());
            else
                throw std::runtime_error("unknown argument " + arg);
        }
        if (mode == "reference") return run_reference(dir, threads_given ? threads : 1, sequence, deep);
        if (mode == "deep-cost") return run_deep_cost(dir, std::max(reps, 1));
        if (mode == "noise") return run_noise(count, first, threads);
        if (mode == "separated") return run_separated(count, threads);
        if (mode == "snr-calibration") return run_snr_calibration(count);
        if (mode == "band-model") return run_band_model(count, threads, hard_cases);
        if (mode == "sensitivity") return run_sensitivity(count, threads, fading_hz, diagnose);
        return run_timing(dir, std::max(reps, 1), threads);
    } catch (const std::exception& e) {
        fmt::print(stderr, "qv-slot-bench: {}\n", e.what());
        return 1;
    }
}
