// qv-modem leftover: what the subtraction of a decoded FT8 signal leaves.
// Takes the slot's decode nearest the place given, subtracts the slot's other
// decodes within 100 Hz (the stronger ones before it, the weaker ones after
// it), then fits and subtracts this one as the decoder does
// and measures the residue over its span against the signal's energy, less
// the noise expected there: on its own tone track whole symbol by symbol and
// by eighths of the symbol (transitions against middles), by part of the
// frame, beside its tones, and over its band. Then it fits the signal again
// with finer models (start to the sample and below, frequency to 0.01 Hz, a
// linear drift, amplitudes per half and quarter symbol) and prints what each
// leaves in the band, so that the model error that dominates shows.
#include "commands.hpp"

#include "qv/decode.hpp"
#include "qv/encode.hpp"
#include "qv/subtract.hpp"
#include "qv/synth.hpp"
#include "qv/wav.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace qv::modem {
namespace {

constexpr double kRate = 12000.0;
constexpr std::size_t kSymbol = kFt8SymbolSamples;
// Band bins (6.25 Hz apart) from two tone spacings below tone 0 to two above tone 7.
constexpr int kBandLow = -2;
constexpr int kBandHigh = 9;

double sample(const std::vector<float>& buffer, std::int64_t i) {
    return i >= 0 && i < static_cast<std::int64_t>(buffer.size()) ? buffer[static_cast<std::size_t>(i)] : 0.0;
}

std::int64_t symbol_start(std::int64_t start, std::size_t s) {
    return start + static_cast<std::int64_t>(s * kSymbol);
}

// Noise variance per sample near the signal: the median whole-symbol bin
// within 200 Hz of its band, in every fifth symbol of the span. The bins are
// the tones of base frequencies 50 Hz apart.
double noise_variance(const std::vector<float>& buffer, std::int64_t start, double freq_hz) {
    std::vector<double> powers;
    const auto refs = std::make_unique<ToneRefs>();
    for (double base = freq_hz - 200.0; base < freq_hz + 250.0; base += 50.0) {
        tone_refs(base, rotation_table(), *refs);
        for (std::size_t t = 0; t < 8; ++t) {
            const double f = base + 6.25 * static_cast<double>(t);
            if (f >= freq_hz + 6.25 * (kBandLow - 1) && f <= freq_hz + 6.25 * (kBandHigh + 1)) continue;
            for (std::size_t s = 0; s < 79; s += 5)
                powers.push_back(tone_power(buffer, symbol_start(start, s), *refs, t));
        }
    }
    std::nth_element(powers.begin(), powers.begin() + static_cast<std::ptrdiff_t>(powers.size() / 2),
                     powers.end());
    return powers[powers.size() / 2] / std::numbers::ln2 / static_cast<double>(kSymbol);
}

// Energy of the span's band: whole-symbol bins from kBandLow to kBandHigh
// spacings around the signal's base frequency.
double band_energy(const std::vector<float>& buffer, std::int64_t start, double freq_hz) {
    double energy = 0.0;
    const auto refs = std::make_unique<ToneRefs>();
    for (int base = kBandLow; base <= kBandHigh; base += 8) {
        tone_refs(freq_hz + 6.25 * base, rotation_table(), *refs);
        const auto tones = static_cast<std::size_t>(std::min(8, kBandHigh - base + 1));
        for (std::size_t t = 0; t < tones; ++t)
            for (std::size_t s = 0; s < 79; ++s)
                energy +=
                    tone_power(buffer, symbol_start(start, s), *refs, t) * 2.0 / static_cast<double>(kSymbol);
    }
    return energy;
}

constexpr double kBandBins = 79.0 * (kBandHigh - kBandLow + 1);

double db(double ratio) {
    return ratio > 0.0 ? 10.0 * std::log10(ratio) : -99.0;
}

// Projections of the buffer on the track's reference, `parts` per symbol,
// each scaled as an amplitude (2 / samples).
std::vector<std::complex<double>> projections(const std::vector<float>& buffer, std::int64_t start,
                                              const std::vector<double>& phases, std::size_t parts) {
    const std::size_t length = kSymbol / parts;
    std::vector<std::complex<double>> out(79 * parts);
    for (std::size_t p = 0; p < out.size(); ++p) {
        std::complex<double> z(0.0, 0.0);
        for (std::size_t j = 0; j < length; ++j) {
            const std::size_t i = p * length + j;
            z += sample(buffer, start + static_cast<std::int64_t>(i)) *
                 std::complex<double>(std::cos(phases[i]), -std::sin(phases[i]));
        }
        out[p] = z * (2.0 / static_cast<double>(length));
    }
    return out;
}

// One way to fit the signal: start, phase track and amplitudes per part of a symbol.
struct Model {
    std::int64_t start = 0;
    std::vector<double> phases;
    std::size_t parts = 1;
};

// The buffer with the model's amplitudes measured and subtracted as the
// decoder does.
std::vector<float> residue_of(const std::vector<float>& buffer, const Model& model) {
    std::vector<float> residue = buffer;
    const std::size_t length = kSymbol / model.parts;
    std::vector<std::complex<double>> amplitudes(79 * model.parts);
    measure_symbol_amplitudes(buffer, model.start, conjugate_reference(model.phases), length, amplitudes);
    subtract_symbol_model(residue, model.start, model.phases, amplitudes, length);
    return residue;
}

// The track moved later by `fraction` of a sample (|fraction| < 1).
std::vector<double> delayed(const std::vector<double>& phases, double fraction) {
    std::vector<double> out(phases.size());
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const double step = i > 0 ? phases[i] - phases[i - 1] : phases[1] - phases[0];
        out[i] = phases[i] - fraction * step;
    }
    return out;
}

// The track with a linear frequency drift (Hz/s) about the span's middle.
std::vector<double> drifted(const std::vector<double>& phases, double drift) {
    std::vector<double> out(phases.size());
    const double middle = static_cast<double>(phases.size()) / 2.0 / kRate;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const double t = static_cast<double>(i) / kRate - middle;
        out[i] = phases[i] + std::numbers::pi * drift * t * t;
    }
    return out;
}

struct Leftover {
    const std::vector<float>& buffer;
    double freq_hz;
    std::int64_t start;
    double sigma2;
    double signal_energy;

    // Band energy the model leaves above the noise, in dB below the signal;
    // `dims` real parameters fitted remove about dims * sigma2 of noise.
    double of(const std::vector<float>& residue, double dims) const {
        const double excess = band_energy(residue, start, freq_hz) - kBandBins * 2.0 * sigma2 + dims * sigma2;
        return db(excess / signal_energy);
    }
};

// The best of a one-parameter family of models, by the band leftover.
template <class Make>
std::pair<double, double> best_over(const Leftover& leftover, const std::vector<double>& values, Make make,
                                    double dims) {
    double best_value = values.front();
    double best = 1e300;
    for (double v : values) {
        const double left = leftover.of(residue_of(leftover.buffer, make(v)), dims);
        if (left < best) {
            best = left;
            best_value = v;
        }
    }
    return {best_value, best};
}

std::vector<double> grid(double from, double to, double step) {
    std::vector<double> out;
    for (double v = from; v <= to + 1e-9; v += step) out.push_back(v);
    return out;
}

}  // namespace

int cmd_leftover(Args args) {
    const ParsedArgs parsed = parse_args(args, {});
    if (parsed.error) return fail("leftover", *parsed.error, kExitUsage);
    bool symbols = false;
    for (std::string_view flag : parsed.flags) {
        if (flag != "--symbols") return fail("leftover", "unknown option " + std::string(flag), kExitUsage);
        symbols = true;
    }
    if (parsed.positional.size() != 3) return fail("leftover", "needs FILE.wav FREQ_HZ DT_S", kExitUsage);
    const std::string path(parsed.positional[0]);
    const std::optional<double> freq = parse_real(parsed.positional[1]);
    const std::optional<double> dt = parse_real(parsed.positional[2]);
    if (!freq || !dt) return fail("leftover", "FREQ_HZ and DT_S must be numbers", kExitUsage);

    const auto slot = read_slot(path);
    if (const auto* error = std::get_if<std::string>(&slot)) return fail("leftover", path + ": " + *error, kExitFailed);
    const std::vector<float>& samples = std::get<std::vector<float>>(slot);

    const std::vector<DecodeResult> decodes = decode_on_one_thread(samples);
    const auto target = std::min_element(decodes.begin(), decodes.end(), [&](const auto& a, const auto& b) {
        return std::abs(a.freq_hz - *freq) + 10.0 * std::abs(a.dt_s - *dt) <
               std::abs(b.freq_hz - *freq) + 10.0 * std::abs(b.dt_s - *dt);
    });
    if (target == decodes.end() || std::abs(target->freq_hz - *freq) > 3.0)
        return fail("leftover", "no decode within 3 Hz", kExitFailed);

    std::vector<float> buffer = working_buffer(samples);
    // Neighbours stronger than the target go first; the weaker ones are fitted
    // with the target out, and the target is fitted again with them out, as
    // the decoder measures a neighbour again once a closer one is known.
    std::vector<const DecodeResult*> neighbours;
    for (const DecodeResult& d : decodes)
        if (&d != &*target && std::abs(d.freq_hz - target->freq_hz) <= 100.0) neighbours.push_back(&d);
    std::sort(neighbours.begin(), neighbours.end(),
              [](const DecodeResult* a, const DecodeResult* b) { return a->snr_db > b->snr_db; });
    const Ft8Tones tones = encode_ft8(target->payload);
    const auto fit_target = [&] {
        return subtract_ft8(buffer, start_of(target->dt_s), target->freq_hz, tones);
    };
    std::optional<SignalFit> target_fit;
    for (const DecodeResult* d : neighbours) {
        if (!target_fit && d->snr_db < target->snr_db) {
            target_fit = fit_target();
            apply_ft8_subtraction(buffer, *target_fit);
        }
        fmt::print("  first subtracted: {} at {:.1f} Hz\n", d->message, d->freq_hz);
        const SignalFit fit = subtract_ft8(buffer, start_of(d->dt_s), d->freq_hz, encode_ft8(d->payload));
        apply_ft8_subtraction(buffer, fit);
    }
    if (target_fit) restore_ft8_subtraction(buffer, *target_fit);
    SignalFit fit = fit_target();
    std::vector<float> residue = buffer;
    apply_ft8_subtraction(residue, fit);
    const double sigma2 = noise_variance(residue, fit.start, fit.freq_hz);
    double signal_energy = 0.0;
    for (const auto& a : fit.amplitudes) signal_energy += std::norm(a) * static_cast<double>(kSymbol) / 2.0;
    // Noise on one amplitude of `length` samples: E|z|^2 = 4 sigma2 / length.
    const auto noise_amp = [&](std::size_t length) { return 4.0 * sigma2 / static_cast<double>(length); };
    double mean_amp2 = signal_energy * 2.0 / static_cast<double>(kSymbol) / 79.0;
    fmt::print(
        "{} at {:.2f} Hz, dt {:.3f} s, {} dB; fit at {:.3f} Hz, start {} ({:+} samples); "
        "per-sample SNR {:.1f} dB\n",
        target->message, target->freq_hz, target->dt_s, target->snr_db, fit.freq_hz, fit.start,
        fit.start - start_of(target->dt_s), db(mean_amp2 / 2.0 / sigma2));

    // On its own track, whole symbols and eighths.
    const std::vector<std::complex<double>> whole = projections(residue, fit.start, fit.phases, 1);
    double on_track = 0.0;
    for (const auto& z : whole) on_track += std::norm(z);
    // The fit took each symbol's noise projection away: what remains on the
    // track is leftover only, but noise-free leftover is what it measures.
    fmt::print("on its track, whole symbols: {:.1f} dB (noise would be {:.1f} dB before the fit)\n",
               db(on_track / (79.0 * mean_amp2)), db(noise_amp(kSymbol) / mean_amp2));
    constexpr std::size_t kEighths = 8;
    const std::vector<std::complex<double>> eighths = projections(residue, fit.start, fit.phases, kEighths);
    fmt::print("on its track by eighth of the symbol (dB, noise-corrected):");
    for (std::size_t e = 0; e < kEighths; ++e) {
        double sum = 0.0;
        for (std::size_t s = 0; s < 79; ++s) sum += std::norm(eighths[s * kEighths + e]);
        fmt::print(" {:.1f}", db((sum - 79.0 * noise_amp(kSymbol / kEighths)) / (79.0 * mean_amp2)));
    }
    fmt::print("\n");
    // Transitions: eighths at a tone change against those between equal tones.
    double at_change = 0.0, at_same = 0.0;
    std::size_t changes = 0, sames = 0;
    for (std::size_t s = 0; s + 1 < 79; ++s) {
        const double edge =
            std::norm(eighths[s * kEighths + kEighths - 1]) + std::norm(eighths[(s + 1) * kEighths]);
        if (tones[s] != tones[s + 1]) {
            at_change += edge;
            ++changes;
        } else {
            at_same += edge;
            ++sames;
        }
    }
    const double edge_noise = 2.0 * noise_amp(kSymbol / kEighths);
    fmt::print(
        "symbol edges (last + first eighth): at a tone change {:.1f} dB ({}), between equal tones "
        "{:.1f} dB ({})\n",
        db((at_change / changes - edge_noise) / (2.0 * mean_amp2)), changes,
        sames ? db((at_same / sames - edge_noise) / (2.0 * mean_amp2)) : -99.0, sames);
    // By part of the frame, against each part's own signal power.
    const std::array<std::pair<std::size_t, std::size_t>, 5> parts = {
        {{0, 2}, {2, 27}, {27, 52}, {52, 77}, {77, 79}}};
    fmt::print("by part of the frame (symbols [a,b): dB against their power):");
    for (const auto& [a, b] : parts) {
        double left = 0.0, power = 0.0;
        for (std::size_t s = a; s < b; ++s) {
            for (std::size_t e = 0; e < kEighths; ++e) left += std::norm(eighths[s * kEighths + e]);
            power += std::norm(fit.amplitudes[s]) * kEighths;
        }
        const double noise = static_cast<double>((b - a) * kEighths) * noise_amp(kSymbol / kEighths);
        fmt::print(" [{},{}) {:.1f}", a, b, db((left - noise) / power));
    }
    fmt::print("\n");
    // The frame's first and last symbols as received, by eighth, against
    // their own amplitude: the transmitter's ramps.
    const std::vector<std::complex<double>> received = projections(buffer, fit.start, fit.phases, kEighths);
    for (const std::size_t s : {std::size_t{0}, std::size_t{78}}) {
        fmt::print("symbol {} as received by eighth (against its amplitude):", s);
        for (std::size_t e = 0; e < kEighths; ++e)
            fmt::print(" {:.2f}", std::abs(received[s * kEighths + e]) / std::abs(fit.amplitudes[s]));
        fmt::print("\n");
    }
    // The envelope over the first and last 480 samples, by 40 samples.
    const std::vector<std::complex<double>> fine = projections(buffer, fit.start, fit.phases, 48);
    fmt::print("frame edges by 40 samples (against the symbol's amplitude): start");
    for (std::size_t k = 0; k < 12; ++k)
        fmt::print(" {:.2f}", std::abs(fine[k]) / std::abs(fit.amplitudes.front()));
    fmt::print("; end");
    for (std::size_t k = fine.size() - 12; k < fine.size(); ++k)
        fmt::print(" {:.2f}", std::abs(fine[k]) / std::abs(fit.amplitudes.back()));
    fmt::print("\n");
    // Beside its tones: the track moved by whole and half spacings.
    fmt::print("beside its track (offset Hz: dB, noise-corrected):");
    for (double offset : {-12.5, -6.25, -3.125, 3.125, 6.25, 12.5}) {
        std::vector<double> moved(fit.phases.size());
        for (std::size_t i = 0; i < moved.size(); ++i)
            moved[i] = fit.phases[i] + 2.0 * std::numbers::pi * offset * static_cast<double>(i + 1) / kRate;
        double sum = 0.0;
        for (const auto& z : projections(residue, fit.start, moved, 1)) sum += std::norm(z);
        double before = 0.0;
        for (const auto& z : projections(buffer, fit.start, moved, 1)) before += std::norm(z);
        fmt::print(" {:+.2f}: {:.1f} (before {:.1f})", offset,
                   db((sum - 79.0 * noise_amp(kSymbol)) / (79.0 * mean_amp2)),
                   db((before - 79.0 * noise_amp(kSymbol)) / (79.0 * mean_amp2)));
    }
    fmt::print("\n");

    if (symbols) {
        // The signal's own track as received, per quarter symbol: magnitude
        // against the frame's mean and phase (rad) against the symbol's.
        const std::vector<std::complex<double>> quarters = projections(buffer, fit.start, fit.phases, 4);
        for (std::size_t s = 0; s < 79; ++s) {
            const std::complex<double> a = fit.amplitudes[s];
            fmt::print("  {:2} tone {} |a| {:.2f} arg {:+.2f} quarters:", s, tones[s],
                       std::abs(a) / std::sqrt(mean_amp2), std::arg(a));
            for (std::size_t q = 0; q < 4; ++q) {
                const std::complex<double> z = quarters[s * 4 + q];
                fmt::print(" {:.2f}/{:+.2f}", std::abs(z) / std::sqrt(mean_amp2), std::arg(z / a));
            }
            fmt::print("\n");
        }
    }
    // Finer models, each by the band's leftover.
    const Leftover leftover{buffer, fit.freq_hz, fit.start, sigma2, signal_energy};
    const Model base{fit.start, fit.phases, 1};
    fmt::print("band leftover (dB below the signal, noise-corrected):\n");
    const std::vector<float>& decoder_residue = residue;
    fmt::print("  as the decoder fits it:                  {:.1f}\n", leftover.of(decoder_residue, 158));
    const auto [shift, by_shift] = best_over(
        leftover, grid(-24, 24, 2),
        [&](double v) {
            return Model{fit.start + static_cast<std::int64_t>(v), fit.phases, 1};
        },
        158);
    fmt::print("  start to the sample ({:+.0f}):               {:.1f}\n", shift, by_shift);
    const std::int64_t whole_start = fit.start + static_cast<std::int64_t>(shift);
    const auto [fraction, by_fraction] = best_over(
        leftover, grid(-0.75, 0.75, 0.25),
        [&](double v) {
            return Model{whole_start, delayed(fit.phases, v), 1};
        },
        158);
    fmt::print("  and to a quarter sample ({:+.2f}):          {:.1f}\n", fraction, by_fraction);
    const auto [df, by_freq] = best_over(
        leftover, grid(-0.3, 0.3, 0.02),
        [&](double v) {
            return Model{fit.start, gfsk_phase_ft8(tones, fit.freq_hz + v, 12000), 1};
        },
        158);
    fmt::print("  frequency to 0.01 Hz ({:+.2f} Hz):          {:.1f}\n", df, by_freq);
    const auto [drift, by_drift] = best_over(
        leftover, grid(-0.1, 0.1, 0.01),
        [&](double v) {
            return Model{fit.start, drifted(fit.phases, v), 1};
        },
        158);
    fmt::print("  linear drift ({:+.3f} Hz/s):               {:.1f}\n", drift, by_drift);
    fmt::print("  start to the sample, then half symbols:  {:.1f}\n",
               leftover.of(residue_of(buffer, Model{whole_start, fit.phases, 2}), 316));
    fmt::print("  amplitudes per half symbol:              {:.1f}\n",
               leftover.of(residue_of(buffer, Model{fit.start, fit.phases, 2}), 316));
    fmt::print("  amplitudes per quarter symbol:           {:.1f}\n",
               leftover.of(residue_of(buffer, Model{fit.start, fit.phases, 4}), 632));
    fmt::print("  (noise in the band: {:.1f} dB below the signal)\n",
               db(signal_energy / (kBandBins * 2.0 * sigma2)));
    return kExitOk;
}

}  // namespace qv::modem
