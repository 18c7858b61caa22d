// link-bench: the data link's curves over the seeded channel of tools/link-channel. Per level,
// header success, codeword FER and BER against SNR in 1 dB steps over AWGN and both Watterson
// channels, the same for the beacon, each level's 10 % FER point against its Shannon bound,
// the throughput of the best level, and the SNR and frequency estimate errors. Writes the data
// (.tsv), a summary (summary.md) and, with gnuplot installed, the plots (.png) into --out.
//   link-bench [--out DIR] [--trials N] [--beacon-trials N] [--threads N] [--channel NAME] [--level N]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channel.hpp"
#include "wyr/link/beacon.hpp"
#include "wyr/link/burst_rx.hpp"
#include "wyr/link/burst_tx.hpp"

using namespace wyr::link;
using namespace wyr::link::channel;

namespace {

// The Shannon bound of each level's information rate in the 2015.6 Hz its carriers occupy,
// as SNR in 2500 Hz (dB); the beacon's last.
constexpr double kLevelBound[] = {-13.3, -6.9, -3.4, -1.1, 0.7, 3.6};
constexpr double kBeaconBound = -24.3;
// The session's thresholds for moving up to levels 1-5.
constexpr double kSessionThreshold[] = {2, 11, 13, 17, 19};
// The index into this array is part of the key of the curves and of the trial seeds, and the
// summary's column headings are written in this order. Reordering it changes the random streams
// and puts numbers under the wrong heading.
constexpr Fading kChannels[] = {Fading::None, Fading::Moderate, Fading::Disturbed};
constexpr std::size_t kCodewordsPerBurst = 2;
// Samples in front of the burst. The receiver's hint is off by up to 200 samples, less than the
// half width of 300 it searches, so the true start stays inside the window.
constexpr std::size_t kLead = 2000;

// A given level also leaves out the beacon, whose curve is measured only when no level is asked
// for.
struct Options {
    std::filesystem::path out = "link-curves";
    int trials = 40;
    int beacon_trials = 20;
    unsigned threads = 4;
    std::optional<Fading> channel;    // all three when not given
    std::optional<int> level;         // all six and the beacon when not given
};

// Holds raw counts and sums, not rates, so points from several threads or SNRs merge exactly by
// weight and the rates are worked out at the end.
struct Point {
    int trials = 0;
    int headers = 0;
    long codewords = 0, bad_codewords = 0;
    long bits = 0, bit_errors = 0;
    double snr_err = 0, snr_err2 = 0, freq_err = 0, freq_err2 = 0;
    int estimates = 0;
    // With nothing counted, the rates read as total failure: FER 1, BER 0.5 as from guessing,
    // header success 0.
    double fer() const { return codewords ? double(bad_codewords) / codewords : 1.0; }
    double ber() const { return bits ? double(bit_errors) / bits : 0.5; }
    double header_rate() const { return trials ? double(headers) / trials : 0.0; }
    // The squares are kept beside the sums so that the mean and the rms can both be had after
    // merging, as sum / n and sqrt(sum of squares / n).
    void add_estimate(double snr_e, double f_e) {
        snr_err += snr_e;
        snr_err2 += snr_e * snr_e;
        freq_err += f_e;
        freq_err2 += f_e * f_e;
        ++estimates;
    }
    // A field added to Point has to be added here as well, or run() drops what its threads counted
    // in it.
    void merge(const Point& o) {
        trials += o.trials;
        headers += o.headers;
        codewords += o.codewords;
        bad_codewords += o.bad_codewords;
        bits += o.bits;
        bit_errors += o.bit_errors;
        snr_err += o.snr_err;
        snr_err2 += o.snr_err2;
        freq_err += o.freq_err;
        freq_err2 += o.freq_err2;
        estimates += o.estimates;
    }
};

// One burst through the channel: what its receiver got.
Point burst_trial(std::uint8_t level, double snr_db, Fading fading, std::uint64_t seed) {
    // Everything random in the trial comes from this one generator, so a seed repeats the trial.
    // Adding or moving a draw changes all the draws after it, and with them the measured curves.
    std::mt19937_64 rng(seed);
    const std::size_t bytes = kCodewordsPerBurst * kLinkLevels[level].codeword_bytes();
    std::vector<std::uint8_t> payload(bytes);
    for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
    BurstHeader h;
    h.session_id = static_cast<std::uint16_t>(rng());
    h.pair_check = static_cast<std::uint16_t>(rng());
    h.level = level;
    h.asked = level;
    const auto burst = std::get<std::vector<float>>(modulate_burst(h, payload));
    std::uniform_real_distribution<double> offset(-50.0, 50.0), ppm(-50.0, 50.0);
    std::uniform_int_distribution<int> jitter(-200, 200);
    // The braces make the draws happen left to right: carrier offset, clock error, then the
    // channel's own seed. As function arguments their order would be up to the compiler.
    ChannelSpec spec{snr_db, offset(rng), ppm(rng), fading, rng()};
    const auto air = apply_channel(burst, spec, kLead, 2000);
    Point p;
    p.trials = 1;
    // Set before the receiver runs, so a burst whose header is lost still counts its codewords,
    // all of them as bad.
    p.codewords = kCodewordsPerBurst;
    const auto result = receive_burst(air, {static_cast<std::int64_t>(kLead) + jitter(rng), 300});
    const auto* rx = std::get_if<BurstRx>(&result);
    // A header that decodes but differs from the one sent counts as lost too.
    if (rx == nullptr || rx->header != h) {
        p.bad_codewords = kCodewordsPerBurst;
        return p;
    }
    ++p.headers;
    for (const bool ok : rx->codeword_ok) p.bad_codewords += ok ? 0 : 1;
    // Bits are counted only past the header check, so the BER is that of bursts with a good
    // header, while the FER covers all bursts. Bits of codewords that failed are included.
    p.bits = static_cast<long>(bytes * 8);
    // XOR leaves a 1 for each bit that differs: 0x5A sent and 0x58 received adds one error.
    for (std::size_t i = 0; i < bytes; ++i) p.bit_errors += std::popcount(static_cast<unsigned>(payload[i] ^ rx->payload[i]));
    p.add_estimate(rx->snr_db - snr_db, rx->offset_hz - spec.offset_hz);
    return p;
}

// One beacon in 12 s of channel: found with its message or not.
Point beacon_trial(double snr_db, Fading fading, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const BeaconMsg m{BeaconType::Call, static_cast<std::int8_t>(rng() % 30) , 3, 0, "G4XYZ", "K1ABC"};
    std::uniform_real_distribution<double> f0(600.0, 2300.0), offset(-50.0, 50.0), ppm(-50.0, 50.0);
    const double base = f0(rng);
    const auto beacon = *modulate_beacon(m, base);
    ChannelSpec spec{snr_db, offset(rng), ppm(rng), fading, rng()};
    // The beacon starts 6000 to 17999 samples in, 0.5 s to just under 1.5 s, so the search cannot
    // profit from a fixed start.
    const std::size_t lead = 6000 + rng() % 12000;
    // The tail shrinks as the lead grows; lead, beacon and tail add up to the same number of
    // samples in every trial.
    const auto air = apply_channel(beacon, spec, lead, 12 * 12000 - lead - beacon.size() + 12000);
    Point p;
    p.trials = 1;
    // A beacon counts as one codeword, so its FER is the share of beacons missed, and the tables
    // can treat it like a level.
    p.codewords = 1;
    const auto found = detect_beacons(air, 0, 36000, 6);
    // The whole message must match. Other detections in the same audio are passed over and not
    // counted as errors.
    const auto hit = std::find_if(found.begin(), found.end(), [&](const BeaconDetection& d) { return d.message == m; });
    if (hit == found.end()) {
        p.bad_codewords = 1;
        return p;
    }
    ++p.headers;
    p.add_estimate(hit->snr_db - snr_db, hit->freq_hz - (base + spec.offset_hz));
    return p;
}

// Runs `count` seeded trials on `threads` threads and merges them.
template <class Trial>
Point run(int count, unsigned threads, std::uint64_t seed_base, Trial trial) {
    // Hands out the trial numbers, so a fast thread takes more of them and none runs twice. The
    // seed depends on the trial number and not on the thread, so the counts are the same with any
    // number of threads.
    std::atomic<int> next{0};
    std::mutex guard;  // guards total
    Point total;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // Each worker adds up its own trials and takes the lock once, at its end. The trial
            // itself runs on several threads at a time and must not write to anything shared.
            Point mine;
            for (int i; (i = next++) < count;) mine.merge(trial(seed_base * 1000003u + static_cast<std::uint64_t>(i)));
            std::lock_guard lock(guard);
            total.merge(mine);
        });
    }
    // The workers hold references to locals of this function, so they must all have ended before
    // it returns.
    for (auto& w : workers) w.join();
    return total;
}

// The SNR where the FER first falls to 10 %, interpolated in dB on log FER; NaN if never.
double ten_percent_point(const std::vector<std::pair<double, Point>>& curve) {
    // The curve must rise in SNR by 1 dB a step, since the fraction found between two points is
    // added directly as dB.
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (curve[i].second.fer() > 0.1) continue;
        // Already at 10 % or below at the first point: there is nothing to interpolate from, so
        // the result is an upper limit.
        if (i == 0) return curve[0].first;
        // The floor of 1e-6 keeps the logarithm finite when no codeword failed.
        const double a = std::log10(std::max(curve[i - 1].second.fer(), 1e-6));
        const double b = std::log10(std::max(curve[i].second.fer(), 1e-6));
        // With FER 0.4 at -4 dB and 0.05 at -3 dB, a is -0.398 and b is -1.301, so x is 0.602 /
        // 0.903 = 0.67 and the answer is -3.33 dB.
        const double x = b == a ? 0.0 : (a - std::log10(0.1)) / (a - b);
        return curve[i - 1].first + x;
    }
    return NAN;
}

// Positive numbers get a plus sign, and NaN, the mark of a point not reached, becomes a dash for
// the tables.
std::string fixed(double v, int digits = 1) {
    if (std::isnan(v)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%+.*f", digits, v);
    return text;
}

// The plot script reads these columns by number (2 header success, 3 FER, 4 BER), so a new column
// belongs after them.
void write_curve(const std::filesystem::path& file, const std::vector<std::pair<double, Point>>& curve) {
    std::ofstream out(file);
    out << "# snr_db\theader_success\tfer\tber\tsnr_err_mean\tsnr_err_rms\tfreq_err_mean\tfreq_err_rms\ttrials\n";
    for (const auto& [snr, p] : curve) {
        // At least 1, so a point where no header decoded writes zeros instead of dividing by zero.
        const double n = std::max(p.estimates, 1);
        out << snr << '\t' << p.header_rate() << '\t' << p.fer() << '\t' << p.ber() << '\t' << p.snr_err / n << '\t'
            << std::sqrt(p.snr_err2 / n) << '\t' << p.freq_err / n << '\t' << std::sqrt(p.freq_err2 / n) << '\t' << p.trials
            << '\n';
    }
}

void plot(const std::filesystem::path& dir) {
    std::ofstream gp(dir / "curves.gp");
    gp << "set terminal pngcairo size 1100,700\nset grid\nset key outside right\nset xlabel 'SNR in 2500 Hz (dB)'\n";
    for (const Fading f : kChannels) {
        const std::string name(fading_name(f));
        gp << "set output '" << name << "-fer.png'\nset logscale y\nset yrange [1e-4:1]\nset ylabel 'codeword FER'\n"
           << "set title 'Codeword FER, " << name << "'\nplot ";
        // A logarithmic axis cannot show 0, so an error-free point is drawn on the lower edge,
        // 1e-4 here and 1e-6 for the BER.
        for (int l = 0; l < 6; ++l) gp << "'" << name << "-L" << l << ".tsv' u 1:($3>0?$3:1e-4) w lp t 'L" << l << "', ";
        gp << "'" << name << "-beacon.tsv' u 1:($3>0?$3:1e-4) w lp dt 2 t 'beacon'\n";
        gp << "set output '" << name << "-ber.png'\nset yrange [1e-6:1]\nset ylabel 'payload BER'\nset title 'Payload BER (decoded headers), "
           << name << "'\nplot ";
        for (int l = 0; l < 6; ++l) gp << "'" << name << "-L" << l << ".tsv' u 1:($4>0?$4:1e-6) w lp t 'L" << l << "'" << (l < 5 ? ", " : "\n");
        // Success is drawn on a linear axis; the next channel's first plot switches the
        // logarithmic one back on.
        gp << "set output '" << name << "-header.png'\nunset logscale y\nset yrange [0:1.05]\nset ylabel 'success'\n"
           << "set title 'Header (and beacon) success, " << name << "'\nplot ";
        for (int l = 0; l < 6; ++l) gp << "'" << name << "-L" << l << ".tsv' u 1:2 w lp t 'L" << l << "', ";
        gp << "'" << name << "-beacon.tsv' u 1:2 w lp dt 2 t 'beacon'\n";
    }
    // Closed before gnuplot runs, so that the whole script has left the buffer.
    gp.close();
    // The script names its data and images without a folder, so gnuplot has to run inside the
    // output folder.
    const std::string command = "cd '" + dir.string() + "' && gnuplot curves.gp";
    // The plots are an extra: without gnuplot, or when it fails, a message goes to stderr and the
    // data stay in place.
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "link-bench: gnuplot not found; the data and curves.gp are in %s\n", dir.c_str());
    } else if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "link-bench: gnuplot failed\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--out") o.out = argv[i + 1];
        else if (arg == "--trials") o.trials = std::atoi(argv[i + 1]);
        else if (arg == "--beacon-trials") o.beacon_trials = std::atoi(argv[i + 1]);
        else if (arg == "--threads") o.threads = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
        else if (arg == "--channel" && fading_from_name(argv[i + 1])) o.channel = fading_from_name(argv[i + 1]);
        else if (arg == "--level") o.level = std::atoi(argv[i + 1]);
        else {
            // Reached by an unknown option and also by a channel name that fading_from_name does
            // not know.
            std::fprintf(stderr, "usage: link-bench [--out DIR] [--trials N] [--beacon-trials N] [--threads N]\n"
                                 "                  [--channel awgn|moderate|disturbed] [--level 0-5]\n");
            return 2;
        }
    }
    std::filesystem::create_directories(o.out);
    std::ostringstream summary;
    summary << "# Data link curves\n\n" << o.trials << " bursts of " << kCodewordsPerBurst << " codewords per point, "
            << o.beacon_trials << " beacons per point; carrier offset uniform in +-50 Hz, clock error in +-50 ppm, "
            << "burst start hinted within +-200 samples (half width 300).\n\n";
    // Level 6 stands for the beacon. The tables below look curves up with [], which makes an empty
    // curve for whatever the options skipped; its 10 % point is then NaN and prints as a dash.
    std::map<std::pair<int, int>, std::vector<std::pair<double, Point>>> curves;  // (channel, level) -> curve
    for (std::size_t c = 0; c < std::size(kChannels); ++c) {
        const Fading f = kChannels[c];
        if (o.channel && *o.channel != f) continue;
        // The fading channels get 10 dB more range, as their error rate falls more slowly with SNR
        // than over AWGN.
        const double span = f == Fading::None ? 16.0 : 26.0;
        for (int level = 0; level < 6; ++level) {
            if (o.level && *o.level != level) continue;
            auto& curve = curves[{int(c), level}];
            // Starts 2 dB below the rounded-down bound: level 0, bound -13.3, runs from -16 dB up
            // to +2 dB over AWGN. The steps are whole numbers, so the sum stays exact.
            for (double snr = std::floor(kLevelBound[level]) - 2; snr <= std::floor(kLevelBound[level]) + span; snr += 1.0) {
                // Channel 1, level 2 at 5 dB gives 1000 + 200 + 105 = 1305. Over the ranges used
                // here no two points get the same base, so their trials are separate.
                const auto seed = static_cast<std::uint64_t>(c * 1000 + level * 100 + (snr + 100));
                const Point p = run(o.trials, o.threads, seed, [&](std::uint64_t s) { return burst_trial(level, snr, f, s); });
                curve.emplace_back(snr, p);
                std::fprintf(stderr, "%s L%d %+.0f dB: header %.2f FER %.3f BER %.2e\n", fading_name(f).data(), level, snr,
                             p.header_rate(), p.fer(), p.ber());
                // Well past the waterfall: the rest of the curve adds nothing.
                if (p.bad_codewords == 0 && p.fer() == 0.0 && curve.size() > 3 && curve[curve.size() - 2].second.fer() == 0.0) break;
            }
            write_curve(o.out / (std::string(fading_name(f)) + "-L" + std::to_string(level) + ".tsv"), curve);
        }
        if (o.level) continue;
        auto& beacon = curves[{int(c), 6}];
        // The offsets bring the start to about -26 dB, so the beacon too is measured at whole
        // decibels.
        for (double snr = kBeaconBound - 1.7; snr <= kBeaconBound + span + 0.3; snr += 1.0) {
            const auto seed = static_cast<std::uint64_t>(c * 1000 + 700 + (snr + 100));
            const Point p = run(o.beacon_trials, o.threads, seed, [&](std::uint64_t s) { return beacon_trial(snr, f, s); });
            beacon.emplace_back(snr, p);
            std::fprintf(stderr, "%s beacon %+.0f dB: found %.2f\n", fading_name(f).data(), snr, p.header_rate());
            // Stops after two points in a row without a miss, once at least four are measured.
            if (p.fer() == 0.0 && beacon.size() > 3 && beacon[beacon.size() - 2].second.fer() == 0.0) break;
        }
        write_curve(o.out / (std::string(fading_name(f)) + "-beacon.tsv"), beacon);
    }

    summary << "## 10 % FER points against the Shannon bound (SNR in 2500 Hz, dB)\n\n"
            << "| | bound | AWGN | gap | moderate | gap | disturbed | gap |\n|---|---|---|---|---|---|---|---|\n";
    for (int level = 0; level <= 6; ++level) {
        const double bound = level < 6 ? kLevelBound[level] : kBeaconBound;
        summary << "| " << (level < 6 ? "L" + std::to_string(level) : std::string("beacon")) << " | " << fixed(bound);
        for (std::size_t c = 0; c < std::size(kChannels); ++c) {
            const double at = ten_percent_point(curves[{int(c), level}]);
            // A NaN stays NaN when the bound is taken off, so the gap prints as a dash as well.
            summary << " | " << fixed(at) << " | " << fixed(at - bound);
        }
        summary << " |\n";
    }
    summary << "\n## Session thresholds against the measured points\n\nThe session moves up to level n at the "
               "threshold below; the measured 10 % FER point of level n on each channel beside it.\n\n"
               "| level | threshold | AWGN | moderate | disturbed |\n|---|---|---|---|---|\n";
    // Level 0 has no threshold to move up to, hence the start at 1 and the index one lower.
    for (int level = 1; level < 6; ++level) {
        summary << "| L" << level << " | " << fixed(kSessionThreshold[level - 1], 0);
        for (std::size_t c = 0; c < std::size(kChannels); ++c) summary << " | " << fixed(ten_percent_point(curves[{int(c), level}]));
        summary << " |\n";
    }
    summary << "\n## Throughput of the best level (payload bytes per second of air time, a 9.6 s burst)\n\n"
               "| SNR | AWGN | moderate | disturbed |\n|---|---|---|---|\n";
    for (int snr = -14; snr <= 24; snr += 2) {
        summary << "| " << snr;
        for (std::size_t c = 0; c < std::size(kChannels); ++c) {
            double best = 0.0;
            int best_level = -1;
            for (int level = 0; level < 6; ++level) {
                const auto& curve = curves[{int(c), level}];
                // Beyond the measured curve: as good as its last point below, nothing below it.
                const Point* p = nullptr;
                // The curve rises in SNR, so the last match is the nearest point at or below this
                // SNR. Past the curve's end its last point goes on counting; before its start the
                // level is left out.
                for (const auto& [s, point] : curve) {
                    if (s <= snr) p = &point;
                }
                if (p == nullptr) continue;
                const std::size_t bytes = burst_capacity(kLinkLevels[level], 9.6);
                // The air time is worked out for the bytes that fit, which need not fill 9.6 s
                // exactly.
                const double seconds = burst_samples(static_cast<std::uint8_t>(level), bytes) / 12000.0;
                const double rate = bytes * (1.0 - p->fer()) * p->header_rate() / seconds;
                // On a tie the lower level stays. If no level delivers anything, best_level stays
                // -1 and the cell is a dash.
                if (rate > best) {
                    best = rate;
                    best_level = level;
                }
            }
            summary << " | " << (best_level < 0 ? std::string("-") : std::to_string(int(best)) + " (L" + std::to_string(best_level) + ")");
        }
        summary << " |\n";
    }
    summary << "\n## Estimate errors where the header decoded (mean / rms over all points)\n\n"
               "| | SNR error dB | frequency error Hz |\n|---|---|---|\n";
    for (std::size_t c = 0; c < std::size(kChannels); ++c) {
        // Level 1 stands for the bursts and 6 for the beacon.
        for (const int level : {1, 6}) {
            Point all;
            // Merging the sums weighs each decoded header alike, so SNRs where few headers decoded
            // count for less.
            for (const auto& [s, p] : curves[{int(c), level}]) all.merge(p);
            const double n = std::max(all.estimates, 1);
            // An rms has no sign, so substr(1) takes off the plus that fixed() puts in front.
            summary << "| " << fading_name(kChannels[c]) << (level < 6 ? " L1" : " beacon") << " | " << fixed(all.snr_err / n, 2)
                    << " / " << fixed(std::sqrt(all.snr_err2 / n), 2).substr(1) << " | " << fixed(all.freq_err / n, 2) << " / "
                    << fixed(std::sqrt(all.freq_err2 / n), 2).substr(1) << " |\n";
        }
    }
    std::ofstream(o.out / "summary.md") << summary.str();
    std::fputs(summary.str().c_str(), stdout);
    // Comes last because the script reads the .tsv files, which have all been written by now.
    plot(o.out);
    return 0;
}
