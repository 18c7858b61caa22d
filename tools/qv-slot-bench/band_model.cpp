/*
 * Builds synthetic FT8 slots with a known list of signals, so that a decoder's output can be
 * compared with what was sent. band_slot draws the signals from one generator, the special cases
 * first and ordinary stations to fill up the count, and then hands the list to render_band.
 * render_band makes the noise, synthesises each signal, passes it through its own fading, drift or
 * phase change, and adds it to the slot. All random choices come from generators passed along by
 * reference, so adding, removing or reordering a draw changes everything drawn after it.
 */
#include "band_model.hpp"

#include "qv/decode.hpp"
#include "qv/encode.hpp"
#include "qv/fftw_plans.hpp"
#include "qv/message.hpp"
#include "synthetic_slot.hpp"

#include <fftw3.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>

namespace qv::bench {
namespace {

namespace syn = qv::synthetic;

constexpr double kRate = 12000.0;
// Limits for tone 0 only: the other seven FT8 tones reach 43.75 Hz higher.
constexpr double kLowHz = 200.0, kHighHz = 2900.0;

const char* const kPrefixes[] = {"K",  "W",  "N",  "DL", "G",  "F",  "JA",
                                 "VK", "PY", "OH", "EA", "SP", "UA", "IK"};
const char* const kGrids[] = {"FN42", "JO31", "IO91", "JN58", "PM95", "QF22", "GG66", "KP20", "EM12", "JO65"};
// Calls no standard call field holds: special-event and long portable calls.
const char* const kNonstandard[] = {"PA33EUDXF", "OH2100KX", "DL2025WRTC", "GB13COL",
                                    "VK100ANZ",  "II0IARU",  "TM75LIB",    "YO1000KA"};

// Prefix, one digit and one to three letters, for example DL, 4 and ABC for DL4ABC.
std::string standard_call(std::mt19937_64& rng) {
    std::uniform_int_distribution<std::size_t> prefix(0, std::size(kPrefixes) - 1);
    std::uniform_int_distribution<int> digit(0, 9), letter(0, 25), suffix_length(1, 3);
    std::string call = fmt::format("{}{}", kPrefixes[prefix(rng)], digit(rng));
    for (int i = suffix_length(rng); i > 0; --i) call += static_cast<char>('A' + letter(rng));
    return call;
}

// A message of the everyday exchange between two standard calls.
std::string standard_message(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> form(0, 5), report(-24, 10);
    std::uniform_int_distribution<std::size_t> grid(0, std::size(kGrids) - 1);
    const std::string a = standard_call(rng), b = standard_call(rng);
    switch (form(rng)) {
        case 0:
            return fmt::format("CQ {} {}", a, kGrids[grid(rng)]);
        case 1:
            return fmt::format("{} {} {}", a, b, kGrids[grid(rng)]);
        case 2:
            // The width of 3 includes the sign, so -7 is written "-07" and 5 is written "+05", as
            // reports are sent.
            return fmt::format("{} {} {:+03}", a, b, report(rng));
        case 3:
            return fmt::format("{} {} R{:+03}", a, b, report(rng));
        case 4:
            return fmt::format("{} {} RR73", a, b);
        default:
            return fmt::format("{} {} 73", a, b);
    }
}

// A message with a nonstandard call, plain or hashed.
std::string nonstandard_message(std::mt19937_64& rng) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kNonstandard) - 1);
    std::uniform_int_distribution<int> form(0, 3), report(-24, 10);
    // In the two RR73 forms the standard call is in the angle brackets and the nonstandard one is
    // sent in full; the report form does the reverse.
    const std::string odd = kNonstandard[pick(rng)], call = standard_call(rng);
    switch (form(rng)) {
        case 0:
            return fmt::format("CQ {}", odd);
        case 1:
            return fmt::format("<{}> {} RR73", call, odd);
        case 2:
            return fmt::format("{} <{}> RR73", odd, call);
        default:
            return fmt::format("{} <{}> {:+03}", call, odd, report(rng));
    }
}

// Levels of real bands: most signals between -20 and +5 dB, a few stronger.
double band_level(std::mt19937_64& rng) {
    // -20 and +5 dB lie about 1.6 and 1.5 standard deviations from the mean, so close to nine
    // draws in ten fall between them. Draws beyond the clamp limits land exactly on -24 or +15.
    std::normal_distribution<double> level(-7.0, 8.0);
    return std::clamp(level(rng), -24.0, 15.0);
}

// Most stations start near the slot's start; badly set clocks anywhere in
// -1 ... +2.5 s.
double band_dt(std::mt19937_64& rng) {
    std::bernoulli_distribution on_time(0.75);
    std::normal_distribution<double> near(0.3, 0.3);
    std::uniform_real_distribution<double> anywhere(-1.0, 2.5);
    // dt counts from 0.5 s into the slot, so -1.0 starts half a second before the slot. At 2.5 the
    // 12.64 s frame starts at 3.0 s and would end at 15.64 s, so its last symbols are lost.
    return on_time(rng) ? std::clamp(near(rng), -1.0, 2.5) : anywhere(rng);
}

// The signal moved in frequency linearly by `drift_hz` over the slot, through
// its analytic signal.
std::vector<float> apply_drift(const std::vector<float>& wave, double drift_hz) {
    const std::size_t n = wave.size();
    std::vector<std::complex<double>> x(wave.begin(), wave.end());
    fftw_plan forward, backward;
    {
        // FFTW allows fftw_execute from several threads at once, but not making or destroying
        // plans, so both of those hold the planner mutex.
        std::lock_guard lock(fftw_planner_mutex());
        auto* data = reinterpret_cast<fftw_complex*>(x.data());
        // x already holds the signal when the plans are made. FFTW_ESTIMATE leaves the arrays
        // untouched, whereas a measuring flag would overwrite them.
        forward = fftw_plan_dft_1d(static_cast<int>(n), data, data, FFTW_FORWARD, FFTW_ESTIMATE);
        backward = fftw_plan_dft_1d(static_cast<int>(n), data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    fftw_execute(forward);
    // Keep the positive frequencies, doubled: the analytic signal.
    for (std::size_t k = 1; k < n; ++k) x[k] = k < (n + 1) / 2 ? 2.0 * x[k] : 0.0;
    fftw_execute(backward);
    {
        std::lock_guard lock(fftw_planner_mutex());
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
    }
    std::vector<float> out(n);
    const double slope = drift_hz / (static_cast<double>(n) / kRate);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The frequency offset is the phase's derivative over 2 pi, which is slope x t: zero at
        // the slot's start and drift_hz at its end. The factor is pi and not 2 pi because the
        // offset is integrated over time.
        const double phase = std::numbers::pi * slope * t * t;
        // FFTW's transforms are not scaled, so forward and backward together multiply by n, which
        // is divided out here.
        out[i] = static_cast<float>((x[i] * std::polar(1.0, phase)).real() / static_cast<double>(n));
    }
    return out;
}

// The signal with its carrier's phase turned by `phase_rad`: Re{e^(j phase) (x + j q)}.
std::vector<float> shift_phase(const std::vector<float>& wave, double phase_rad) {
    // This filter is flat from 150 Hz to 5.85 kHz, so the turn is accurate only for signals inside
    // that range.
    const std::vector<float> q = syn::detail::quadrature(wave);
    const double c = std::cos(phase_rad), s = std::sin(phase_rad);
    std::vector<float> out(wave.size());
    for (std::size_t i = 0; i < wave.size(); ++i) out[i] = static_cast<float>(c * wave[i] - s * q[i]);
    return out;
}

// Clicks of a few samples and key-up transients (a carrier cut off after
// 20-60 ms) well over the noise.
void add_clicks(std::vector<float>& slot, std::mt19937_64& rng) {
    // The slot must not be empty, or size() - 1 would wrap round.
    std::uniform_int_distribution<std::size_t> at(0, slot.size() - 1);
    std::uniform_real_distribution<double> freq(kLowHz, kHighHz), length_s(0.02, 0.06);
    // Six clicks of three samples, alternately -60 and +60, against noise whose standard deviation
    // is 1 in render_band.
    for (int i = 0; i < 6; ++i) {
        const std::size_t first = at(rng);
        for (std::size_t k = first; k < std::min(slot.size(), first + 3); ++k)
            slot[k] += (i % 2 ? 60.0f : -60.0f);
    }
    for (int i = 0; i < 3; ++i) {
        const std::size_t first = at(rng);
        const double f = freq(rng);
        const auto length = static_cast<std::size_t>(length_s(rng) * kRate);
        // The same inversion as in render_band: 25 dB gives an amplitude of about 16.2 over unit
        // noise.
        const double amplitude = 1.0 / syn::noise_sigma_for_snr(1.0, 25.0, 12000);
        for (std::size_t k = 0; k < length && first + k < slot.size(); ++k)
            slot[first + k] += static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(k) / kRate));
    }
}

}  // namespace

const char* role_name(BandRole role) {
    switch (role) {
        case BandRole::Plain:
            return "plain";
        case BandRole::NearPair:
            return "pair within 2 Hz, 0.1 s";
        case BandRole::StrongPair:
            return "strong pair (+20 dB over)";
        case BandRole::Faded:
            return "faded 0.1-1 Hz";
        case BandRole::Drifting:
            return "drifting";
        case BandRole::Nonstandard:
            return "nonstandard or hashed";
    }
    // Reached only by a value outside the enum. With no default in the switch, a compiler can warn
    // when a new role has no name.
    return "?";
}

// A count of 50 gives 2 strong, 10 near-pair and 5 nonstandard signals, and 33 from the final
// loop. A count of 0 still gives a slot of noise and clicks.
BandSlot band_slot(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> freq(kLowHz, kHighHz), unit(0.0, 1.0);
    BandSlot slot;
    auto& signals = slot.signals;
    const auto add = [&](BandSignal s) {
        // The limit matters only for a count of 0, since the nonstandard loop below runs at least
        // once.
        if (signals.size() < count) signals.push_back(std::move(s));
    };
    // In every slot of ten signals or more, one strong pair: two stations
    // 20 dB over the rest within 2 Hz of each other at the same time.
    if (count >= 10) {
        const double f = freq(rng), dt = band_dt(rng), rest = -7.0;
        add({standard_message(rng), f, dt, rest + 20.0, BandRole::StrongPair});
        // Levels are +13 and +10 dB, the second signal 0.5 to 2 Hz higher and up to 20 ms later.
        // The braces fix the order of the draws from left to right.
        add({standard_message(rng), f + 0.5 + 1.5 * unit(rng), dt + 0.02 * unit(rng), rest + 17.0,
             BandRole::StrongPair});
    }
    // Pairs within 2 Hz and 0.1 s at the band's levels.
    for (std::size_t i = 0; i < count / 10; ++i) {
        const double f = freq(rng), dt = band_dt(rng);
        add({standard_message(rng), f, dt, band_level(rng), BandRole::NearPair});
        add({standard_message(rng), f + 2.0 * unit(rng), dt + 0.1 * unit(rng), band_level(rng),
             BandRole::NearPair});
    }
    for (std::size_t i = 0; i < std::max<std::size_t>(1, count / 10); ++i)
        add({nonstandard_message(rng), freq(rng), band_dt(rng), band_level(rng), BandRole::Nonstandard});
    while (signals.size() < count) {
        BandSignal s{standard_message(rng), freq(rng), band_dt(rng), band_level(rng)};
        // One draw splits the rest: a quarter fade, a tenth drift, and the remaining 65 % keep the
        // Plain role.
        const double kind = unit(rng);
        if (kind < 0.25) {
            s.role = BandRole::Faded;
            s.fading_hz = 0.1 + 0.9 * unit(rng);
        } else if (kind < 0.35) {
            s.role = BandRole::Drifting;
            s.drift_hz = -1.0 + 2.0 * unit(rng);
        }
        signals.push_back(std::move(s));
    }
    // The rendering seed is drawn last, after all signals are settled.
    slot.samples = render_band(signals, rng(), true);
    return slot;
}

std::vector<float> render_band(const std::vector<BandSignal>& signals, std::uint64_t seed, bool clicks) {
    std::mt19937_64 rng(seed);
    std::vector<float> slot(kFt8SlotSamples, 0.0f);
    // The noise seed is the first draw, so the noise stays the same for a given seed whatever the
    // signals are.
    syn::add_white_noise(slot, 1.0, rng());
    for (const BandSignal& s : signals) {
        const PackResult<Payload77> packed = pack77(s.text);
        if (!packed) throw std::runtime_error("cannot pack " + s.text);
        // Noise sigma grows in proportion to amplitude, so the inverse of the sigma for amplitude
        // 1 is the amplitude for sigma 1. At -7 dB that is about 0.41.
        const double amplitude = 1.0 / syn::noise_sigma_for_snr(1.0, s.snr_db, 12000);
        std::vector<float> wave =
            syn::render_signal(encode_ft8(*packed), s.freq_hz, s.dt_s, amplitude, 12000);
        // Only fading signals draw a seed, so adding one changes the fading of those after it and
        // the clicks. The path delay keeps its default of 1 ms.
        if (s.fading_hz > 0.0) wave = syn::apply_fading(wave, {s.fading_hz}, 12000, rng());
        if (s.drift_hz != 0.0) wave = apply_drift(wave, s.drift_hz);
        if (s.phase_rad != 0.0) wave = shift_phase(wave, s.phase_rad);
        for (std::size_t i = 0; i < slot.size() && i < wave.size(); ++i) slot[i] += wave[i];
    }
    if (clicks) add_clicks(slot, rng);
    return slot;
}

}  // namespace qv::bench
