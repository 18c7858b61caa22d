// Developer sweeps of the FT8 decoder's deep stages (a-priori hypotheses,
// decode history, repeat matching, pair stage) on seeded synthetic slots,
// spread over all cores (one slot decode per thread).
//
//   qv-deep-sweep --ap [--trials N]       a weak "W9XYZ K1ABC -15" with --mycall W9XYZ at -20 ... -25 dB:
//                                         decode rate with and without a-priori hypotheses
//   qv-deep-sweep --repeat [--trials N]   one station sending the same message in three same-parity
//                                         slots: decoded in the first slot alone / by the third
//   qv-deep-sweep --noise N               false decodes in N pure-noise slots decoded with the deep
//                                         stages on, after a busy slot that fills the table and history
//                 [--seed S]              ... with other noise (and busy slots): S shifts every seed
//                 [--shallow]             ... without hypotheses, history and pair stage
//   qv-deep-sweep --weak [--trials N]     one weak signal per slot (two calls, CQ, special-event call,
//                                         free text) at -19 ... -23 dB, deep stages off: decodes, and
//                                         how many came from ordered-statistics decoding
//   qv-deep-sweep --other [--trials N]    false repeat matches: a different station where a decoded
//                                         one was two cycles before
//   qv-deep-sweep --memory N              N consecutive busy slots with one table and history: sizes
//   qv-deep-sweep --snr [--trials N]      reported SNR against the true one, -20 ... +20 dB, without
//                                         and with subtraction
//   --jobs J                              worker threads (default: every logical processor)
//   --pair-entries K                      pair-stage entries for --noise (default 20)
#include "qv/decode.hpp"
#include "qv/encode.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"
#include "qv/thread_pool.hpp"
#include "synthetic_slot.hpp"

#include <fmt/format.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 12000;

struct Options {
    std::size_t trials = 50;
    std::size_t count = 0;
    std::size_t jobs = std::max(1u, std::thread::hardware_concurrency());
    std::uint64_t pair_entries = 20;
    std::uint64_t seed = 0;
    bool shallow = false;
};

struct Signal {
    std::string text;
    double freq_hz;
    double dt_s;
    double snr_db;
};

// Unit-variance noise plus each signal at its SNR in 2500 Hz.
std::vector<float> make_slot(const std::vector<Signal>& signals, std::uint64_t seed) {
    std::vector<float> slot(qv::kFt8SlotSamples, 0.0f);
    qv::synthetic::add_white_noise(slot, 1.0, seed);
    for (const Signal& s : signals) {
        const qv::PackResult<qv::Payload77> packed = qv::pack77(s.text);
        if (!packed) throw std::runtime_error("cannot pack " + s.text);
        const double amplitude = 1.0 / qv::synthetic::noise_sigma_for_snr(1.0, s.snr_db, kRate);
        const std::vector<float> wave =
            qv::synthetic::render_signal(qv::encode_ft8(*packed), s.freq_hz, s.dt_s, amplitude, kRate);
        for (std::size_t i = 0; i < slot.size() && i < wave.size(); ++i) slot[i] += wave[i];
    }
    return slot;
}

// Runs job(i) for i = 0 .. count - 1 on `jobs` threads.
void parallel_for(std::size_t count, std::size_t jobs, const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (std::size_t j = 0; j < std::min(jobs, count); ++j)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) job(i);
        });
    for (std::thread& w : workers) w.join();
}

// The engine's settings on one thread (the sweep runs slots side by side).
qv::DecodeParams engine_params(const std::optional<std::string>& my_call = std::nullopt) {
    qv::DecodeParams params;
    params.threads = 1;
    params.my_call = my_call;
    return params;
}

const qv::DecodeResult* find(const std::vector<qv::DecodeResult>& results, const std::string& text) {
    const auto it = std::find_if(results.begin(), results.end(),
                                 [&](const qv::DecodeResult& r) { return r.message == text; });
    return it == results.end() ? nullptr : &*it;
}

std::vector<qv::DecodeResult> decode(const std::vector<float>& slot, const qv::DecodeParams& params,
                                     qv::CallHashes& hashes, qv::DecodeHistory* history = nullptr,
                                     std::int64_t cycle = 0) {
    // The program's one decoder pool, as the receive engine keeps one.
    static qv::ThreadPool pool(std::max(1u, std::thread::hardware_concurrency()));
    return qv::decode_ft8(
        slot, params,
        {&pool, qv::stderr_log_sink(), qv::diagnostics_from_environment(), &hashes, history, cycle});
}

// Place of trial i: 300-2700 Hz, dt -0.5 ... +1.5 s.
Signal placed(const std::string& text, double snr_db, std::size_t i) {
    std::mt19937_64 rng(1000 + i);
    std::uniform_real_distribution<double> freq(300.0, 2700.0), dt(-0.5, 1.5);
    const double f = freq(rng);
    return {text, f, dt(rng), snr_db};
}

int run_ap(const Options& o) {
    const std::string text = "W9XYZ K1ABC -15";
    fmt::print("{:>6} {:>8} {:>8} {:>9} {:>13}  label(s)\n", "SNR", "trials", "no AP", "with AP",
               "K1ABC known");
    for (double snr = -20.0; snr >= -25.0; snr -= 1.0) {
        std::atomic<std::size_t> plain{0}, with_ap{0}, known{0};
        std::mutex labels_mutex;
        std::vector<std::string> labels;
        parallel_for(o.trials, o.jobs, [&](std::size_t i) {
            const std::vector<float> slot = make_slot({placed(text, snr, i)}, 5000 + i);
            qv::CallHashes h1, h2;
            qv::DecodeParams off = engine_params("W9XYZ");
            off.ap = false;
            if (find(decode(slot, off, h1), text)) ++plain;
            // With and without the sender heard before (a call in the table).
            qv::CallHashes h3;
            h3.remember("K1ABC");
            for (qv::CallHashes* table : {&h2, &h3}) {
                const auto results = decode(slot, engine_params("W9XYZ"), *table);
                const qv::DecodeResult* r = find(results, text);
                if (!r) continue;
                ++(table == &h2 ? with_ap : known);
                std::lock_guard lock(labels_mutex);
                const std::string label = r->ap.value_or("(none)");
                if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
            }
        });
        std::string joined;
        for (const std::string& l : labels) joined += (joined.empty() ? "" : ", ") + l;
        fmt::print("{:>6.0f} {:>8} {:>8} {:>9} {:>13}  {}\n", snr, o.trials, plain.load(), with_ap.load(),
                   known.load(), joined);
    }
    return 0;
}

int run_repeat(const Options& o) {
    const std::string text = "CQ K1ABC FN42";
    fmt::print("{:>6} {:>8} {:>11} {:>11} {:>11}  labels\n", "SNR", "trials", "slot 1", "by slot 2",
               "by slot 3");
    for (double snr = -22.0; snr >= -27.0; snr -= 1.0) {
        std::atomic<std::size_t> first{0}, second{0}, third{0};
        std::mutex labels_mutex;
        std::vector<std::string> labels;
        parallel_for(o.trials, o.jobs, [&](std::size_t i) {
            const Signal s = placed(text, snr, i);
            qv::CallHashes hashes;
            qv::DecodeHistory history;
            qv::DecodeParams params = engine_params();
            // Without hypotheses, so that only the history helps.
            params.ap = false;
            bool decoded = false;
            for (std::size_t k = 0; k < 3; ++k) {
                Signal drifted = s;
                drifted.dt_s += 0.02 * static_cast<double>(k);
                const auto results = decode(make_slot({drifted}, 7000 + 10 * i + k), params, hashes, &history,
                                            static_cast<std::int64_t>(2 * k));
                if (const qv::DecodeResult* r = find(results, text); r && !decoded) {
                    decoded = true;
                    if (k == 0) ++first;
                    if (k <= 1) ++second;
                    ++third;
                    std::lock_guard lock(labels_mutex);
                    const std::string label =
                        fmt::format("slot {}: {}", k + 1, r->ap.value_or(r->osd ? "osd" : "bp"));
                    if (std::find(labels.begin(), labels.end(), label) == labels.end())
                        labels.push_back(label);
                }
            }
        });
        std::sort(labels.begin(), labels.end());
        std::string joined;
        for (const std::string& l : labels) joined += (joined.empty() ? "" : "; ") + l;
        fmt::print("{:>6.0f} {:>8} {:>11} {:>11} {:>11}  {}\n", snr, o.trials, first.load(), second.load(),
                   third.load(), joined);
    }
    return 0;
}

// What a weak signal of each message kind gains from ordered-statistics
// decoding, which the acceptance tests of its decodes must not lose.
int run_weak(const Options& o) {
    const std::vector<std::string> texts = {"W9XYZ K1ABC -15", "CQ K1ABC FN42", "CQ LZ365BM",
                                            "TNX BOB 73 GL"};
    fmt::print("{:>6} {:<18} {:>8} {:>8} {:>8}\n", "SNR", "message", "trials", "decoded", "by osd");
    for (double snr = -19.0; snr >= -23.0; snr -= 1.0)
        for (const std::string& text : texts) {
            std::atomic<std::size_t> decoded{0}, by_osd{0};
            parallel_for(o.trials, o.jobs, [&](std::size_t i) {
                qv::CallHashes hashes;
                qv::DecodeParams params = engine_params();
                params.ap = false;
                const auto results =
                    decode(make_slot({placed(text, snr, i)}, 3000 + o.seed + i), params, hashes);
                if (const qv::DecodeResult* r = find(results, text)) {
                    ++decoded;
                    by_osd += r->osd;
                }
            });
            fmt::print("{:>6.0f} {:<18} {:>8} {:>8} {:>8}\n", snr, text, o.trials, decoded.load(),
                       by_osd.load());
            std::fflush(stdout);
        }
    return 0;
}

// Calls that never repeat from one index to the next.
std::string call_of(std::size_t i) {
    const char* prefixes[] = {"K", "W", "N", "DL", "G", "F", "JA", "VK", "PY", "OH", "SP", "EA"};
    return fmt::format("{}{}{}{}{}", prefixes[i % 12], (i / 12) % 10, static_cast<char>('A' + (i / 120) % 26),
                       static_cast<char>('A' + (i / 3120) % 26),
                       static_cast<char>('A' + (i * 7 + i / 81120) % 26));
}

// 20 signals over 200-3000 Hz, -18 ... +5 dB: CQs, calls and reports, one
// set of calls per `first_call`.
std::vector<Signal> busy_signals(std::size_t first_call, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dt(-0.4, 1.4);
    const char* grids[] = {"FN42", "JO31", "IO91", "JN58", "PM95", "QF22", "GG66", "KP20", "EM12", "JO65"};
    std::vector<Signal> signals;
    for (std::size_t k = 0; k < 20; ++k) {
        const std::string a = call_of(first_call + 2 * k), b = call_of(first_call + 2 * k + 1);
        std::string text;
        switch (k % 4) {
            case 0:
                text = fmt::format("CQ {} {}", a, grids[k % 10]);
                break;
            case 1:
                text = fmt::format("{} {} {}", a, b, grids[(k + 3) % 10]);
                break;
            case 2:
                text = fmt::format("{} {} -{:02}", a, b, 3 + k);
                break;
            default:
                text = fmt::format("{} {} R+{:02}", a, b, k);
                break;
        }
        signals.push_back({text, 200.0 + 140.0 * static_cast<double>(k) + 20.0 * dt(rng), dt(rng),
                           -18.0 + 23.0 * static_cast<double>((k * 7) % 20) / 19.0});
    }
    return signals;
}

// Sequences of one busy slot (cycle 0, which fills the table and the
// history) followed by noise slots at cycles 1, 2, ...: every decode in a
// noise slot is false. The history then holds the busy slot's signals at
// exactly the places where the noise is decoded two cycles later.
int run_noise(const Options& o) {
    constexpr std::size_t kNoisePerSequence = 4;
    const std::size_t sequences = (o.count + kNoisePerSequence - 1) / kNoisePerSequence;
    std::atomic<std::size_t> false_decodes{0}, busy_decodes{0};
    std::mutex print_mutex;
    parallel_for(sequences, o.jobs, [&](std::size_t q) {
        qv::CallHashes hashes;
        qv::DecodeHistory history;
        qv::DecodeHistory* lent = o.shallow ? nullptr : &history;
        qv::DecodeParams params = engine_params(call_of(900000 + q));
        params.pair_entries = o.shallow ? 0 : o.pair_entries;
        params.ap = !o.shallow;
        const std::uint64_t seed = o.seed + q;
        busy_decodes +=
            decode(make_slot(busy_signals(40 * q, 30000 + seed), 31000 + seed), params, hashes, lent, 0)
                .size();
        for (std::size_t k = 0; k < kNoisePerSequence && q * kNoisePerSequence + k < o.count; ++k) {
            const auto results = decode(make_slot({}, 40000 + o.seed + q * kNoisePerSequence + k), params,
                                        hashes, lent, static_cast<std::int64_t>(k + 1));
            for (const qv::DecodeResult& r : results) {
                ++false_decodes;
                const unsigned i3 = (r.payload[9] >> 3) & 7;
                const unsigned n3 = ((r.payload[8] & 1u) << 2) | (r.payload[9] >> 6);
                std::lock_guard lock(print_mutex);
                fmt::print(
                    "false decode: sequence {} noise slot {}: {} snr {} dt {:.2f} f {:.1f} sync {:.2f} "
                    "matches {} "
                    "unsatisfied {} route {}{} i3 {} n3 {} two calls {}\n",
                    q, k + 1, r.message, r.snr_db, r.dt_s, r.freq_hz, r.sync, r.matches, r.unsatisfied_checks,
                    r.ap.value_or(r.osd ? "osd" : "bp"),
                    r.osd ? fmt::format(" distance {:.3f}", r.osd_distance) : "", i3, n3,
                    qv::is_two_call_message(r.message));
            }
        }
    });
    fmt::print("pure-noise slots: {}  false decodes: {}  (busy slots before them: {}, their decodes: {})\n",
               o.count, false_decodes.load(), sequences, busy_decodes.load());
    return 0;
}

// Two cycles after a decoded "A B report", a different station sends "C D
// grid" at the same place: any decode other than C D's own is false.
int run_other(const Options& o) {
    fmt::print("{:>6} {:>8} {:>9} {:>9}\n", "SNR", "trials", "correct", "false");
    for (double snr = -24.0; snr <= 0.0; snr += 4.0) {
        std::atomic<std::size_t> right{0}, wrong{0};
        std::mutex print_mutex;
        parallel_for(o.trials, o.jobs, [&](std::size_t i) {
            const Signal first =
                placed(fmt::format("{} {} -{:02}", call_of(2 * i), call_of(2 * i + 1), 10), 0.0, i);
            Signal other = first;
            other.text =
                fmt::format("{} {} JO{:02}", call_of(500000 + 2 * i), call_of(500001 + 2 * i), i % 100);
            other.snr_db = snr;
            qv::CallHashes hashes;
            qv::DecodeHistory history;
            const qv::DecodeParams params = engine_params();
            decode(make_slot({first}, 60000 + i), params, hashes, &history, 0);
            for (const qv::DecodeResult& r :
                 decode(make_slot({other}, 61000 + i), params, hashes, &history, 2)) {
                if (r.message == other.text) {
                    ++right;
                    continue;
                }
                ++wrong;
                std::lock_guard lock(print_mutex);
                fmt::print("false decode at {} dB: {} (sent {}) matches {} route {}\n", snr, r.message,
                           other.text, r.matches, r.ap.value_or(r.osd ? "osd" : "bp"));
            }
        });
        fmt::print("{:>6.0f} {:>8} {:>9} {:>9}\n", snr, o.trials, right.load(), wrong.load());
    }
    return 0;
}

// Bytes allocated, small blocks and large (mapped) ones.
std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Consecutive slots with one table and one history, as the engine runs them;
// each slot brings twenty new calls, the worst case for the table.
int run_memory(const Options& o) {
    qv::CallHashes hashes;
    qv::DecodeHistory history;
    qv::DecodeParams params = engine_params(std::string("W9XYZ"));
    params.threads = o.jobs;
    params.f_max = 3000.0;
    fmt::print("{:>6} {:>12} {:>12} {:>10} {:>12} {:>9}\n", "slot", "heap MiB", "history ent", "signals",
               "table size", "decodes");
    const std::size_t heap0 = heap_in_use();
    std::size_t decodes = 0;
    for (std::size_t slot = 0; slot < o.count; ++slot) {
        decodes += decode(make_slot(busy_signals(40 * slot, 80000 + slot), 90000 + slot), params, hashes,
                          &history, static_cast<std::int64_t>(slot))
                       .size();
        if ((slot + 1) % 100 == 0 || slot + 1 == o.count) {
            fmt::print(
                "{:>6} {:>12.2f} {:>12} {:>10} {:>12} {:>9}\n", slot + 1,
                static_cast<double>(heap_in_use() - std::min(heap0, heap_in_use())) / (1024.0 * 1024.0),
                history.entries.size(), history.signals.size(), hashes.size(), decodes);
            std::fflush(stdout);
        }
    }
    return 0;
}

// Without subtraction the SNR comes from the decoded tones' powers alone,
// with the signal's own leakage counted as noise.
int run_snr(const Options& o, bool subtract) {
    fmt::print("subtract {}\n{:>6} {:>8} {:>8} {:>8} {:>8} {:>8}\n", subtract, "SNR", "decoded", "median",
               "min", "max", "|err|>3");
    for (double snr = -20.0; snr <= 20.0; snr += 4.0) {
        std::vector<int> reported(o.trials, 1000);
        parallel_for(o.trials, o.jobs, [&](std::size_t i) {
            const Signal s = placed("CQ K1ABC FN42", snr, i);
            qv::CallHashes hashes;
            qv::DecodeParams params = engine_params();
            params.subtract = subtract;
            const auto results = decode(make_slot({s}, 20000 + i), params, hashes);
            if (const qv::DecodeResult* r = find(results, s.text)) reported[i] = r->snr_db;
        });
        std::vector<int> got;
        for (int r : reported)
            if (r != 1000) got.push_back(r);
        std::sort(got.begin(), got.end());
        const auto off =
            std::count_if(got.begin(), got.end(), [&](int r) { return std::abs(r - snr) > 3.0; });
        if (got.empty())
            fmt::print("{:>6.0f} {:>8}\n", snr, 0);
        else
            fmt::print("{:>6.0f} {:>8} {:>8} {:>8} {:>8} {:>8}\n", snr, got.size(), got[got.size() / 2],
                       got.front(), got.back(), off);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options o;
        std::string mode;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const auto value = [&]() -> std::size_t {
                if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
                return static_cast<std::size_t>(std::stoull(argv[++i]));
            };
            if (arg == "--ap" || arg == "--repeat" || arg == "--other" || arg == "--snr" || arg == "--weak")
                mode = arg;
            else if (arg == "--noise" || arg == "--memory")
                mode = arg, o.count = value();
            else if (arg == "--trials")
                o.trials = value();
            else if (arg == "--jobs")
                o.jobs = std::max<std::size_t>(value(), 1);
            else if (arg == "--pair-entries")
                o.pair_entries = value();
            else if (arg == "--seed")
                o.seed = value();
            else if (arg == "--shallow")
                o.shallow = true;
            else
                throw std::runtime_error("unknown argument " + arg);
        }
        if (mode == "--ap") return run_ap(o);
        if (mode == "--repeat") return run_repeat(o);
        if (mode == "--noise") return run_noise(o);
        if (mode == "--other") return run_other(o);
        if (mode == "--weak") return run_weak(o);
        if (mode == "--memory") return run_memory(o);
        if (mode == "--snr") return run_snr(o, false) | run_snr(o, true);
        throw std::runtime_error("choose --ap, --repeat, --noise N, --weak, --other, --memory N or --snr");
    } catch (const std::exception& e) {
        fmt::print(stderr, "qv-deep-sweep: {}\n", e.what());
        return 1;
    }
}
