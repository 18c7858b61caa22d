// Developer sweeps of the FT4 slot decoder on seeded synthetic slots, spread
// over all cores.
//
//   qv-ft4-sweep --snr [--slots N]       decode rate of one signal per slot, -20 ... -10 dB;
//                                        "off place": right text but beyond 2 Hz or 0.05 s
//   qv-ft4-sweep --sensitivity [--slots N]  decode rate of "K1ABC W9XYZ -12" at 1500 Hz, dt 0
//                                        (as qv-modem synth --ft4 makes it), -21 ... -14 dB,
//                                        and the SNR at which half the slots decode
//   qv-ft4-sweep --sensitivity --at DB   the same at one level (tenths of a dB) only
//   qv-ft4-sweep --noise N [--first K]   decodes found in N pure-noise slots (seeds from K on)
//   qv-ft4-sweep --dense N               decodes and processor time of N busy slots, one thread
//   qv-ft4-sweep --crowded N [--first K] [--quiet]
//                                        N crowded slots with near collisions (slots K on): every
//                                        miss with its nearest neighbour and whether it decodes
//                                        alone, every wrong text, then totals by neighbourhood
//   --jobs J                             worker threads (default: every logical processor)
//   --osd-detail                         list every ordered-statistics decode of the SNR sweep
#include "qv/encode.hpp"
#include "qv/ft4.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"
#include "synthetic_slot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 12000;

struct Options {
    std::size_t slots = 50;
    std::size_t first = 0;
    std::size_t jobs = std::max(1u, std::thread::hardware_concurrency());
    bool osd_detail = false;
    bool quiet = false;
    // Tenths of a dB: the sensitivity sweep at this one level only.
    std::optional<int> at_tenths;
};

// The decodes of slots 0 .. count - 1, each slot decoded on one of `jobs`
// threads; the lists come back in slot order, so the output is the same
// whatever the thread count.
std::vector<std::vector<qv::DecodeResult>> decode_slots(
    std::size_t count, std::size_t jobs, const std::function<std::vector<float>(std::size_t)>& slot) {
    std::vector<std::vector<qv::DecodeResult>> results(count);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (std::size_t j = 0; j < std::min(jobs, count); ++j) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++)
                results[i] = qv::decode_ft4(slot(i), qv::Ft4Params{}, qv::DecodeContext{});
        });
    }
    for (std::thread& w : workers) w.join();
    return results;
}

struct DecodedCount {
    std::size_t decoded = 0;
    std::size_t osd = 0;
};

// Slots whose decodes hold `text`, and how many of those came from ordered statistics.
DecodedCount count_decoded(const std::vector<std::vector<qv::DecodeResult>>& slots, const std::string& text) {
    DecodedCount count;
    for (const auto& slot : slots) {
        for (const qv::DecodeResult& r : slot) {
            if (r.message != text) continue;
            ++count.decoded;
            if (r.osd) ++count.osd;
        }
    }
    return count;
}

std::string osd_figures(const qv::DecodeResult& r) {
    return fmt::format("distance {:.4f} sync {:.3f} snr {} dB unsatisfied {}", r.osd_distance, r.sync,
                       r.snr_db, r.unsatisfied_checks);
}

// A different two-call or CQ message per slot, so that no payload is special.
std::string sweep_message(std::size_t i) {
    const char* calls[] = {"K1ABC",  "W9XYZ",  "G4ABC", "DL1BBB", "JA1ZZZ",
                           "VK2ABC", "PA3AAA", "F5XYZ", "OH2XX",  "EA3ABC"};
    const char* grids[] = {"FN42", "JO31", "IO91", "JN58", "PM95", "QF22", "GG66", "KP20", "EM12", "JO65"};
    const std::string first = calls[i % 10];
    const std::string second = calls[(i / 10 + i + 1) % 10];
    switch (i % 3) {
        case 0:
            return fmt::format("CQ {} {}", first, grids[(i / 3) % 10]);
        case 1:
            return fmt::format("{} {} {}", second, first, grids[(i / 7) % 10]);
        default:
            return fmt::format("{} {} -{:02}", second, first, 3 + i % 17);
    }
}

// Unit-variance noise plus one signal at snr_db (in 2500 Hz); dt and
// frequency vary with the slot.
std::vector<float> slot_with(const std::string& text, double snr_db, double freq_hz, double dt_s,
                             std::uint64_t seed) {
    std::vector<float> slot(qv::kFt4SlotSamples, 0.0f);
    qv::synthetic::add_white_noise(slot, 1.0, seed);
    if (!text.empty()) {
        const qv::PackResult<qv::Payload77> packed = qv::pack77(text);
        if (!packed) throw std::runtime_error("cannot pack " + text);
        const double amplitude = 1.0 / qv::synthetic::noise_sigma_for_snr(1.0, snr_db, kRate);
        const std::vector<float> wave =
            qv::synth_ft4(qv::encode_ft4(*packed), freq_hz, static_cast<float>(amplitude),
                          dt_s + qv::synthetic::kNominalStartS, kRate);
        for (std::size_t k = 0; k < slot.size(); ++k) slot[k] += wave[k];
    }
    return slot;
}

int run_snr(const Options& options) {
    fmt::print("{:>6} {:>7} {:>8} {:>6} {:>6} {:>10} {:>10}\n", "snr dB", "slots", "decoded", "rate", "osd",
               "off place", "wrong text");
    for (int snr = -20; snr <= -10; ++snr) {
        const auto text = [](std::size_t i) { return sweep_message(i); };
        const auto freq = [](std::size_t i) { return 400.0 + 97.0 * static_cast<double>(i % 25); };
        const auto dt = [](std::size_t i) { return -0.2 + 0.02 * static_cast<double>(i % 20); };
        const auto all = decode_slots(options.slots, options.jobs, [&](std::size_t i) {
            return slot_with(text(i), snr, freq(i), dt(i),
                             static_cast<std::uint64_t>(1000 * (snr + 100) + i));
        });
        std::size_t decoded = 0, osd = 0, off_place = 0, wrong = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (const qv::DecodeResult& r : all[i]) {
                const bool in_place =
                    std::abs(r.freq_hz - freq(i)) <= 2.0 && std::abs(r.dt_s - dt(i)) <= 0.05;
                if (r.message == text(i)) {
                    ++decoded;
                    if (r.osd) ++osd;
                    if (!in_place) ++off_place;
                } else {
                    ++wrong;
                }
                if (r.message != text(i) || !in_place) {
                    fmt::print("  {} dB slot {}: {} at {:.1f} Hz {:.3f} s (sent {} at {:.1f} Hz {:.3f} s)\n",
                               snr, i, r.message, r.freq_hz, r.dt_s, text(i), freq(i), dt(i));
                }
                if (options.osd_detail && r.osd) {
                    fmt::print("  {} dB slot {}: osd {}: {}\n", snr, i, r.message, osd_figures(r));
                }
            }
        }
        fmt::print("{:>6} {:>7} {:>8} {:>5.0f}% {:>6} {:>10} {:>10}\n", snr, options.slots, decoded,
                   100.0 * static_cast<double>(decoded) / static_cast<double>(options.slots), osd, off_place,
                   wrong);
    }
    return 0;
}

// Where the decode rate first reaches one half, interpolated linearly between
// the two levels around it; nothing when no level reaches it.
std::optional<double> half_point(const std::vector<std::pair<int, double>>& rates) {
    for (std::size_t k = 0; k < rates.size(); ++k) {
        if (rates[k].second < 0.5) continue;
        if (k == 0) return rates[0].first;
        const auto [lo_db, lo_rate] = rates[k - 1];
        const auto [hi_db, hi_rate] = rates[k];
        return lo_db + (0.5 - lo_rate) / (hi_rate - lo_rate) * (hi_db - lo_db);
    }
    return std::nullopt;
}

int run_sensitivity(const Options& options) {
    const std::string text = "K1ABC W9XYZ -12";
    constexpr double kFreqHz = 1500.0;
    fmt::print("{:>6} {:>7} {:>8} {:>6} {:>6}\n", "snr dB", "slots", "decoded", "rate", "osd");
    if (options.at_tenths) {
        // One level, seeded apart from the whole-dB levels unless it is one of them.
        const int tenths = *options.at_tenths;
        const double snr = tenths / 10.0;
        const auto seed = [&](std::size_t i) {
            return tenths % 10 == 0 ? static_cast<std::uint64_t>(5000 * (tenths / 10 + 100) + i)
                                    : static_cast<std::uint64_t>(7000000 + 5000 * (tenths + 1000) + i);
        };
        const auto all = decode_slots(options.slots, options.jobs,
                                      [&](std::size_t i) { return slot_with(text, snr, kFreqHz, 0.0, seed(i)); });
        const auto [decoded, osd] = count_decoded(all, text);
        fmt::print("{:>6.1f} {:>7} {:>8} {:>5.0f}% {:>6}\n", snr, options.slots, decoded,
                   100.0 * static_cast<double>(decoded) / static_cast<double>(options.slots), osd);
        return 0;
    }
    std::vector<std::pair<int, double>> rates;
    for (int snr = -21; snr <= -14; ++snr) {
        const auto all = decode_slots(options.slots, options.jobs, [&](std::size_t i) {
            return slot_with(text, snr, kFreqHz, 0.0, static_cast<std::uint64_t>(5000 * (snr + 100) + i));
        });
        const auto [decoded, osd] = count_decoded(all, text);
        const double rate = static_cast<double>(decoded) / static_cast<double>(options.slots);
        rates.emplace_back(snr, rate);
        fmt::print("{:>6} {:>7} {:>8} {:>5.0f}% {:>6}\n", snr, options.slots, decoded, 100.0 * rate, osd);
    }
    const auto half = half_point(rates);
    fmt::print("50% point: {}\n", half ? fmt::format("{:.1f} dB", *half) : std::string("not reached"));
    return 0;
}

// One signal of a synthetic busy slot.
struct Sent {
    std::string text;
    double snr_db;
    double freq_hz;
    double dt_s;
};

// The slot holding `sent` in white noise, or only its signal `only`.
std::vector<float> slot_audio(const std::vector<Sent>& sent, std::uint64_t noise_seed,
                              std::optional<std::size_t> only = std::nullopt) {
    std::vector<float> slot(qv::kFt4SlotSamples, 0.0f);
    qv::synthetic::add_white_noise(slot, 1.0, noise_seed);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (only && *only != i) continue;
        const auto packed = qv::pack77(sent[i].text);
        if (!packed) throw std::runtime_error("cannot pack " + sent[i].text);
        const double amplitude = 1.0 / qv::synthetic::noise_sigma_for_snr(1.0, sent[i].snr_db, kRate);
        const std::vector<float> wave =
            qv::synth_ft4(qv::encode_ft4(*packed), sent[i].freq_hz, static_cast<float>(amplitude),
                          sent[i].dt_s + qv::synthetic::kNominalStartS, kRate);
        for (std::size_t k = 0; k < slot.size(); ++k) slot[k] += wave[k];
    }
    return slot;
}

// Busy slots as the slot benchmark builds them: 24 signals from -20 to +5 dB
// over 200-2900 Hz, every sixth 30 Hz and 0.05 s from its neighbour. Times
// are the decoding thread's processor time, which a loaded machine disturbs
// less than the wall clock.
int run_dense(const Options& options) {
    std::vector<double> times;
    std::size_t decoded = 0, sent = 0, wrong = 0;
    for (std::size_t s = 0; s < options.slots; ++s) {
        std::mt19937 rng(static_cast<std::uint32_t>(777 + s));
        std::uniform_real_distribution<double> dt(-0.3, 0.6);
        std::vector<Sent> signals;
        double last_freq = 0.0, last_dt = 0.0;
        for (std::size_t i = 0; i < 24; ++i) {
            const double snr = -20.0 + 25.0 * static_cast<double>((i * 7) % 24) / 23.0;
            double freq = 200.0 + 115.0 * static_cast<double>(i);
            double start = dt(rng);
            if (i % 6 == 5) freq = last_freq + 30.0, start = last_dt + 0.05;
            last_freq = freq, last_dt = start;
            signals.push_back({sweep_message(i + 24 * s), snr, freq, start});
        }
        const std::vector<float> slot = slot_audio(signals, 880000 + s);
        std::vector<std::string> texts;
        for (const Sent& x : signals) texts.push_back(x.text);
        sent += texts.size();
        timespec t0{}, t1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        const auto results = qv::decode_ft4(slot, qv::Ft4Params{}, qv::DecodeContext{});
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
        times.push_back(static_cast<double>(t1.tv_sec - t0.tv_sec) + 1e-9 * static_cast<double>(t1.tv_nsec - t0.tv_nsec));
        for (const qv::DecodeResult& r : results)
            (std::find(texts.begin(), texts.end(), r.message) != texts.end() ? decoded : wrong) += 1;
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double total = 0.0;
    for (const double t : times) total += t;
    fmt::print("busy slots: {}  sent: {}  decoded: {}  wrong: {}  cpu s per slot: median {:.3f} mean {:.3f}\n",
               options.slots, sent, decoded, wrong, sorted[sorted.size() / 2], total / static_cast<double>(times.size()));
    return 0;
}

// A distinct callsign for every n below 175760.
std::string crowded_call(std::size_t n) {
    return fmt::format("K{}{}{}{}", n % 10, static_cast<char>('A' + (n / 10) % 26),
                       static_cast<char>('A' + (n / 260) % 26), static_cast<char>('A' + (n / 6760) % 26));
}

// A crowded slot: 24 signals spread over 200-2900 Hz, -18 to +10 dB, and 12
// that sit 5-40 Hz and 0-0.3 s from one of them; half of those are weak
// (-16 to -8 dB) beside a strong one (+4 to +10 dB).
std::vector<Sent> crowded_signals(std::size_t slot) {
    std::mt19937 rng(static_cast<std::uint32_t>(424242 + slot));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
    std::vector<Sent> sent;
    for (std::size_t i = 0; i < 24; ++i) {
        sent.push_back({"", between(-18.0, 10.0), 200.0 + 112.0 * static_cast<double>(i) + between(-20.0, 20.0),
                        between(-0.3, 0.5)});
    }
    for (std::size_t p = 0; p < 12; ++p) {
        Sent& host = sent[2 * p + (p % 2)];
        const bool weak_by_strong = p % 2 == 0;
        if (weak_by_strong) host.snr_db = between(4.0, 10.0);
        const double df = between(5.0, 40.0) * (unit(rng) < 0.5 ? -1.0 : 1.0);
        const double ddt = between(0.0, 0.3) * (unit(rng) < 0.5 ? -1.0 : 1.0);
        sent.push_back({"", weak_by_strong ? between(-16.0, -8.0) : between(-18.0, 10.0), host.freq_hz + df,
                        std::clamp(host.dt_s + ddt, -0.4, 0.7)});
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::size_t n = 40 * slot + i;
        sent[i].text = fmt::format("{} {} {}", crowded_call(2 * n), crowded_call(2 * n + 1),
                                   i % 2 == 0 ? "FN42" : fmt::format("-{:02}", 1 + n % 20));
    }
    return sent;
}


// The neighbour nearest in frequency among those overlapping in time.
struct Neighbour {
    double df_hz = 1e9;
    double ddt_s = 0.0;
    double snr_db = 0.0;
};

Neighbour nearest_neighbour(const std::vector<Sent>& sent, std::size_t i) {
    Neighbour best;
    for (std::size_t j = 0; j < sent.size(); ++j) {
        if (j == i || std::abs(sent[j].dt_s - sent[i].dt_s) > 5.0) continue;
        const double df = sent[j].freq_hz - sent[i].freq_hz;
        if (std::abs(df) < std::abs(best.df_hz)) best = {df, sent[j].dt_s - sent[i].dt_s, sent[j].snr_db};
    }
    return best;
}

int run_crowded(const Options& options) {
    struct Kind {
        const char* name;
        std::size_t sent = 0, decoded = 0, alone = 0;
    };
    // By the nearest neighbour: within 40 Hz, 40-90 Hz (overlapping bands), farther.
    std::array<Kind, 3> kinds{Kind{"within 40 Hz"}, Kind{"40-90 Hz"}, Kind{"beyond 90 Hz"}};
    std::size_t wrong = 0;
    std::vector<std::vector<Sent>> all_sent(options.slots);
    for (std::size_t s = 0; s < options.slots; ++s) all_sent[s] = crowded_signals(options.first + s);
    const auto noise_seed = [&](std::size_t s) { return static_cast<std::uint64_t>(660000 + options.first + s); };
    const auto results = decode_slots(options.slots, options.jobs, [&](std::size_t s) {
        return slot_audio(all_sent[s], noise_seed(s));
    });
    for (std::size_t s = 0; s < options.slots; ++s) {
        const std::vector<Sent>& sent = all_sent[s];
        for (const qv::DecodeResult& r : results[s]) {
            const bool known = std::any_of(sent.begin(), sent.end(), [&](const Sent& x) { return x.text == r.message; });
            if (!known) {
                ++wrong;
                const auto near = std::min_element(sent.begin(), sent.end(), [&](const Sent& a, const Sent& b) {
                    return std::abs(a.freq_hz - r.freq_hz) < std::abs(b.freq_hz - r.freq_hz);
                });
                fmt::print("slot {}: wrong text {} at {:.1f} Hz {:.2f} s {}; nearest sent {:.1f} Hz {:.2f} s {:.1f} dB\n",
                           options.first + s, r.message, r.freq_hz, r.dt_s,
                           r.osd ? "osd " + osd_figures(r) : fmt::format("bp sync {:.3f} snr {} dB", r.sync, r.snr_db),
                           near->freq_hz, near->dt_s, near->snr_db);
            }
        }
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const Neighbour n = nearest_neighbour(sent, i);
            Kind& kind = kinds[std::abs(n.df_hz) <= 40.0 ? 0 : std::abs(n.df_hz) <= 90.0 ? 1 : 2];
            ++kind.sent;
            const bool found = std::any_of(results[s].begin(), results[s].end(),
                                           [&](const qv::DecodeResult& r) { return r.message == sent[i].text; });
            if (found) {
                ++kind.decoded;
                ++kind.alone;
                continue;
            }
            const auto alone = qv::decode_ft4(slot_audio(sent, noise_seed(s), i), qv::Ft4Params{},
                                              qv::DecodeContext{});
            const bool decodes_alone = std::any_of(alone.begin(), alone.end(),
                                                   [&](const qv::DecodeResult& r) { return r.message == sent[i].text; });
            if (decodes_alone) ++kind.alone;
            if (!options.quiet) {
                fmt::print("slot {:3} missed {:7.1f} Hz {:6.1f} dB dt {:5.2f}  neighbour {:+6.1f} Hz {:+5.2f} s {:6.1f} dB  "
                           "alone: {}\n",
                           options.first + s, sent[i].freq_hz, sent[i].snr_db, sent[i].dt_s, n.df_hz, n.ddt_s, n.snr_db,
                           decodes_alone ? "decodes" : "missed");
            }
        }
    }
    fmt::print("{:>14} {:>6} {:>8} {:>12} {:>6}\n", "neighbour", "sent", "decoded", "decode alone", "rate");
    Kind total{"all"};
    for (const Kind& k : kinds) {
        total.sent += k.sent, total.decoded += k.decoded, total.alone += k.alone;
    }
    for (const Kind& k : {kinds[0], kinds[1], kinds[2], total}) {
        fmt::print("{:>14} {:>6} {:>8} {:>12} {:>5.1f}%\n", k.name, k.sent, k.decoded, k.alone,
                   k.alone ? 100.0 * static_cast<double>(k.decoded) / static_cast<double>(k.alone) : 0.0);
    }
    fmt::print("wrong texts: {}\n", wrong);
    return 0;
}

int run_noise(const Options& options) {
    const auto all = decode_slots(options.slots, options.jobs, [&](std::size_t i) {
        return slot_with("", 0.0, 0.0, 0.0, 900000 + options.first + i);
    });
    std::size_t decodes = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const qv::DecodeResult& r : all[i]) {
            fmt::print(
                "noise slot {}: {} at {:.1f} Hz {}\n", options.first + i, r.message, r.freq_hz,
                r.osd ? "osd " + osd_figures(r) : fmt::format("bp sync {:.3f} snr {} dB", r.sync, r.snr_db));
            ++decodes;
        }
    }
    fmt::print("pure-noise slots: {}  decodes: {}\n", options.slots, decodes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string mode;
        Options options;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const auto value = [&]() -> std::size_t {
                if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
                return std::stoul(argv[++i]);
            };
            if (arg == "--snr")
                mode = "snr";
            else if (arg == "--sensitivity")
                mode = "sensitivity";
            else if (arg == "--slots")
                options.slots = value();
            else if (arg == "--dense")
                mode = "dense", options.slots = value();
            else if (arg == "--crowded")
                mode = "crowded", options.slots = value();
            else if (arg == "--quiet")
                options.quiet = true;
            else if (arg == "--noise")
                mode = "noise", options.slots = value();
            else if (arg == "--first")
                options.first = value();
            else if (arg == "--jobs")
                options.jobs = std::max<std::size_t>(1, value());
            else if (arg == "--at") {
                if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
                options.at_tenths = static_cast<int>(std::lround(10.0 * std::stod(argv[++i])));
            } else if (arg == "--osd-detail")
                options.osd_detail = true;
            else
                throw std::runtime_error("unknown argument " + arg);
        }
        if (mode == "snr") return run_snr(options);
        if (mode == "sensitivity") return run_sensitivity(options);
        if (mode == "noise") return run_noise(options);
        if (mode == "dense") return run_dense(options);
        if (mode == "crowded") return run_crowded(options);
        throw std::runtime_error(
            "usage: qv-ft4-sweep --snr [--slots N] [--osd-detail] | --sensitivity [--slots N] [--at DB] | "
            "--noise N [--first K] | --dense N | --crowded N [--quiet]; "
            "[--jobs J]");
    } catch (const std::exception& e) {
        fmt::print(stderr, "qv-ft4-sweep: {}\n", e.what());
        return 1;
    }
}
