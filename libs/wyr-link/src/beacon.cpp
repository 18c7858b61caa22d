/*
 * Turns a beacon message into a 96-symbol tone signal, and finds and decodes such signals in a
 * block of samples. Sending puts four coded bits on each data tone between two 12-symbol sync
 * groups, then synthesises the tones with unbroken phase. Receiving narrows down in stages:
 * detect_beacons has the sync pattern scored on a coarse grid of power spectra, refine sharpens
 * start and frequency on the samples themselves, and decode_candidate measures the data tones and
 * runs the LDPC decoder. Both directions must agree on symbol positions, bit order and tone
 * mapping, so a change to one needs its counterpart in the other.
 */
#include "wyr/link/beacon.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "wyr/link/fft.hpp"
#include "wyr/link/ldpc.hpp"
#include "wyr/link/sanitize.hpp"

namespace wyr::link {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kRate = 12000.0;
// Twelve sync symbols of 1200 samples come before the data: 12 x 1200 = 14400.
constexpr std::size_t kDataStart = 14400;
// The second sync group follows 12 sync and 72 data symbols.
constexpr std::size_t kLastSyncSymbol = 84;
// A quarter of a symbol, so consecutive symbols lie exactly four frames apart, which
// coarse_candidates relies on.
constexpr std::size_t kFrameHop = 300;
constexpr std::size_t kSpectrumSize = 4096;
constexpr double kBinHz = kRate / kSpectrumSize;
constexpr std::size_t kLowBin = 170;
constexpr std::size_t kHighBin = 909;
// Highest bin tried for tone 0; the 56 bins from here to kHighBin, about 164 Hz, leave room for
// the higher tones.
constexpr std::size_t kHighestBaseBin = 853;
constexpr unsigned kDecodeIterations = 60;
// 10 log10 250: from the 72 data symbols' energy to the SNR in 2500 Hz.
constexpr double kSnrReference = 23.979400086720375;

std::uint8_t gray(std::uint8_t v) { return static_cast<std::uint8_t>(v ^ (v >> 1)); }
// Undoes gray() by folding in the successive right shifts of the input: 5 maps to 7, and here 7 ^
// 3 ^ 1 gives 5 again.
std::uint8_t from_gray(std::uint8_t t) {
    std::uint8_t v = t;
    for (std::uint8_t shift = t >> 1; shift != 0; shift >>= 1) v ^= shift;
    return v;
}

// A sync symbol: its tone and its symbol position in the beacon.
struct SyncSymbol {
    std::uint8_t tone;
    std::size_t position;
};
std::array<SyncSymbol, 24> sync_symbols() {
    std::array<SyncSymbol, 24> out{};
    for (std::size_t k = 0; k < 12; ++k) {
        out[k] = {kBeaconSync.a[k], k};
        out[12 + k] = {kBeaconSync.b[k], kLastSyncSymbol + k};
    }
    return out;
}

// |sum of x[from + j] e^(-i 2 pi hz j / 12000)|^2 over one symbol, samples outside the block
// left out; the oscillator advances by rotation.
double tone_energy(std::span<const double> x, std::int64_t from, double hz) {
    // Plain real arithmetic: std::complex's product checks for NaN on every step.
    const double step_r = std::cos(kTwoPi * hz / kRate);
    const double step_i = -std::sin(kTwoPi * hz / kRate);
    double osc_r = 1.0, osc_i = 0.0, sum_r = 0.0, sum_i = 0.0;
    const auto n = static_cast<std::int64_t>(x.size());
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(kBeaconSymbolSamples); ++j) {
        const std::int64_t at = from + j;
        if (at >= 0 && at < n) {
            const double v = x[static_cast<std::size_t>(at)];
            sum_r += v * osc_r;
            sum_i += v * osc_i;
        }
        // The oscillator turns even for samples outside the block, so those inside keep their
        // right phase. next_r is held back because osc_i still needs the old osc_r.
        const double next_r = osc_r * step_r - osc_i * step_i;
        osc_i = osc_r * step_i + osc_i * step_r;
        osc_r = next_r;
    }
    return sum_r * sum_r + sum_i * sum_i;
}

// Adds up the sync tones' energies for a beacon starting at `start` with tone 0 at `f`. Samples
// within a symbol are summed with their phase, but symbols are joined as energies, so the phase
// between symbols has no effect. `start` may be negative.
double coherent_metric(std::span<const double> x, std::int64_t start, double f) {
    double total = 0.0;
    for (const SyncSymbol& s : sync_symbols()) {
        total += tone_energy(x, start + static_cast<std::int64_t>(kBeaconSymbolSamples * s.position),
                             f + kToneSpacingHz * s.tone);
    }
    return total;
}

struct Candidate {
    double score;
    std::size_t start;
    double freq;
};

// Power spectra of 1200-sample Hann frames every 300 samples, bins 170-909, and each frame's
// noise (the median power).
struct Spectra {
    std::size_t frames = 0;
    // Bins below kLowBin stay zero; they are stored so that a bin number indexes a row directly.
    std::vector<float> power;  // frames x (kHighBin + 1)
    std::vector<float> noise;
    float at(std::size_t frame, std::size_t bin) const { return power[frame * (kHighBin + 1) + bin]; }
};

// Needs at least one symbol of samples, or the unsigned subtraction wraps; detect_beacons rejects
// short blocks first. A block of 1500 samples would give (1500 - 1200) / 300 + 1 = 2 frames.
Spectra frame_spectra(std::span<const double> x) {
    Spectra s;
    s.frames = (x.size() - kBeaconSymbolSamples) / kFrameHop + 1;
    s.power.assign(s.frames * (kHighBin + 1), 0.0f);
    s.noise.resize(s.frames);
    std::array<double, kBeaconSymbolSamples> window{};
    for (std::size_t j = 0; j < window.size(); ++j) {
        window[j] = 0.5 - 0.5 * std::cos(kTwoPi * (static_cast<double>(j) + 0.5) / kBeaconSymbolSamples);
    }
    std::vector<Complex> buffer(kSpectrumSize);
    std::vector<float> band(kHighBin - kLowBin + 1);
    for (std::size_t i = 0; i < s.frames; ++i) {
        std::fill(buffer.begin(), buffer.end(), Complex{});
        for (std::size_t j = 0; j < kBeaconSymbolSamples; ++j) buffer[j] = x[kFrameHop * i + j] * window[j];
        link_fft(buffer, false);
        for (std::size_t bin = kLowBin; bin <= kHighBin; ++bin) {
            const auto p = static_cast<float>(std::norm(buffer[bin]));
            s.power[i * (kHighBin + 1) + bin] = p;
            band[bin - kLowBin] = p;
        }
        // Index 370 is the upper median of the 740 bins. A median barely moves when a few bins
        // hold strong tones, and the floor keeps later divisions by the noise finite.
        std::nth_element(band.begin(), band.begin() + 370, band.end());
        s.noise[i] = std::max(band[370], 1e-12f);
    }
    return s;
}

// Scores the start frames and base bins in the search range by how far the sync tones stand above
// the noise, best first. The range is rounded down to whole frames: a search from sample 1000
// begins at frame 3, sample 900. Equal scores keep the earlier start, then the lower frequency.
std::vector<Candidate> coarse_candidates(const Spectra& s, std::size_t search_start, std::size_t search_end) {
    std::vector<Candidate> out;
    const std::size_t last_frame = s.frames - 1;
    const std::size_t t_end = std::min(last_frame, search_end / kFrameHop);
    const auto syncs = sync_symbols();
    for (std::size_t t = search_start / kFrameHop; t <= t_end; ++t) {
        for (std::size_t q = kLowBin; q <= kHighestBaseBin; ++q) {
            double score = 0.0;
            int counted = 0;
            for (const SyncSymbol& sym : syncs) {
                const std::size_t frame = t + 4 * sym.position;
                if (frame > last_frame) continue;
                const auto b = static_cast<long>(std::lround(sym.tone * kToneSpacingHz / kBinHz + static_cast<double>(q)));
                // Looks one bin to each side as well, because a tone can fall between bin centres.
                // For q = 170 and tone 0 this reaches bin 169, which holds zero and adds nothing.
                const std::size_t lo = static_cast<std::size_t>(std::max<long>(b - 1, 0));
                const std::size_t hi = static_cast<std::size_t>(std::min<long>(b + 1, kHighBin));
                float best = 0.0f;
                for (std::size_t bin = lo; bin <= hi; ++bin) best = std::max(best, s.at(frame, bin));
                // Subtracting 2 makes weak symbols count against the candidate: a peak at five
                // times the noise adds 3, one level with the noise takes away 1.
                score += best / s.noise[frame] - 2.0;
                ++counted;
            }
            // Positions rise through the list, so only late symbols can fall past the block's end,
            // and a count of 12 means the first sync group is complete.
            if (counted >= 12) out.push_back({score, kFrameHop * t, static_cast<double>(q) * kBinHz});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    return out;
}

struct Refined {
    std::int64_t start;
    double freq;
};

// Tries a 7 x 7 grid of starts and frequencies around the candidate, then a finer one around the
// winner. The result can lie 3 x 100 + 3 x 25 = 375 samples and 7.5 Hz away from the candidate, so
// its start can be below zero.
Refined refine(std::span<const double> x, const Candidate& c) {
    Refined best{static_cast<std::int64_t>(c.start), c.freq};
    double best_metric = -1.0;
    // `centre` is taken by value because `best` is overwritten while the grid is still being
    // walked.
    const auto search = [&](Refined centre, std::int64_t step, double df) {
        for (int a = -3; a <= 3; ++a) {
            for (int b = -3; b <= 3; ++b) {
                const Refined point{centre.start + step * a, centre.freq + df * b};
                const double metric = coherent_metric(x, point.start, point.freq);
                // best_metric carries over from the first grid to the second, so the second can
                // only improve on it; ties keep the earlier point.
                if (metric > best_metric) {
                    best_metric = metric;
                    best = point;
                }
            }
        }
    };
    search(best, 100, 2.0);
    search(best, 25, 0.5);
    return best;
}

std::optional<BeaconDetection> decode_candidate(std::span<const double> x, const Candidate& c) {
    const Refined r = refine(x, c);
    std::array<std::array<double, 16>, 72> energy{};
    std::vector<double> all;
    all.reserve(72 * 16);
    for (std::size_t d = 0; d < 72; ++d) {
        const std::int64_t from = r.start + static_cast<std::int64_t>(kDataStart + kBeaconSymbolSamples * d);
        for (std::size_t t = 0; t < 16; ++t) {
            energy[d][t] = tone_energy(x, from, r.freq + kToneSpacingHz * static_cast<double>(t));
            all.push_back(energy[d][t]);
        }
    }
    // One tone in 16 carries signal in each symbol, so the median of the 1152 energies reflects
    // noise. Noise energy is exponentially distributed, with a median of ln 2 times its mean;
    // dividing by ln 2 therefore gives the mean.
    std::nth_element(all.begin(), all.begin() + 576, all.end());
    const double sigma2 = std::max(all[576] / std::numbers::ln2, 1e-12);

    std::vector<float> llrs(288);
    for (std::size_t d = 0; d < 72; ++d) {
        for (unsigned p = 0; p < 4; ++p) {
            const unsigned mask = 8u >> p;
            // Amplitudes are never negative, so 0 is a safe start for both maxima.
            double clear = 0.0, set = 0.0;
            for (std::uint8_t t = 0; t < 16; ++t) {
                const double amplitude = std::sqrt(energy[d][t] / sigma2);
                double& side = (from_gray(t) & mask) ? set : clear;
                side = std::max(side, amplitude);
            }
            // Positive favours a 0 bit: the strongest tone whose value has the bit clear is set
            // against the strongest with it set. Bits go highest first, as beacon_tones packs
            // them.
            llrs[d * 4 + p] = static_cast<float>(clear - set);
        }
    }
    double magnitude = 0.0;
    for (const float v : llrs) magnitude += std::fabs(v);
    magnitude /= static_cast<double>(llrs.size());
    if (magnitude > 0.0 && std::isfinite(magnitude)) {
        // Brings the mean magnitude to 4 and caps values at 24, so the decoder sees one range
        // whatever the signal strength.
        for (float& v : llrs) v = static_cast<float>(std::clamp(v * 4.0 / magnitude, -24.0, 24.0));
    }
    const auto word = link_ldpc_decode(bcn_code(), llrs, kDecodeIterations);
    if (!word.ok) return std::nullopt;
    const auto message = decode_beacon(std::span(word.bits).first(kBeaconBits));
    if (!message) return std::nullopt;

    // Takes the energy on the tones that the corrected codeword says were sent, not on the
    // strongest ones, so a symbol won by noise does not inflate the signal.
    double signal = 0.0;
    for (std::size_t d = 0; d < 72; ++d) {
        std::uint8_t v = 0;
        for (unsigned p = 0; p < 4; ++p) v = static_cast<std::uint8_t>((v << 1) | word.bits[d * 4 + p]);
        signal += energy[d][gray(v)];
    }
    // The tone's energy includes noise, so sigma2 is subtracted. An average of 251 times sigma2
    // gives a ratio of 250, or 23.98 dB, which is reported as 0 dB. The 0.001 floor below keeps
    // the logarithm finite and limits the result to about -54 dB.
    const double snr = (signal / 72.0 - sigma2) / sigma2;
    return BeaconDetection{*message, r.freq, static_cast<std::uint64_t>(std::max<std::int64_t>(r.start, 0)),
                           10.0 * std::log10(std::max(snr, 0.001)) - kSnrReference};
}

}  // namespace

std::optional<std::array<std::uint8_t, 96>> beacon_tones(const BeaconMsg& message) {
    const auto bits = encode_beacon(message);
    if (!bits) return std::nullopt;
    const auto word = link_ldpc_encode(bcn_code(), *bits);
    std::array<std::uint8_t, 96> tones{};
    std::copy(kBeaconSync.a.begin(), kBeaconSync.a.end(), tones.begin());
    for (std::size_t d = 0; d < 72; ++d) {
        const auto v = static_cast<std::uint8_t>((word[4 * d] << 3) | (word[4 * d + 1] << 2) | (word[4 * d + 2] << 1) |
                                                 word[4 * d + 3]);
        // The bits 0101 make v = 5 and tone 5 ^ 2 = 7; decode_candidate goes back through
        // from_gray.
        tones[12 + d] = gray(v);
    }
    std::copy(kBeaconSync.b.begin(), kBeaconSync.b.end(), tones.begin() + kLastSyncSymbol);
    return tones;
}

std::optional<std::vector<float>> modulate_beacon(const BeaconMsg& message, double f0) {
    const auto tones = beacon_tones(message);
    if (!tones) return std::nullopt;
    std::vector<float> out;
    out.reserve(kBeaconSamples);
    double phase = 0.0;
    for (const std::uint8_t tone : *tones) {
        const double step = kTwoPi * (f0 + kToneSpacingHz * tone) / kRate;
        for (std::size_t j = 0; j < kBeaconSymbolSamples; ++j) {
            out.push_back(static_cast<float>(std::sin(phase) * 0.7));
            phase += step;
        }
        // The phase runs on across tone changes, which avoids clicks; only whole turns are
        // removed, so that it stays small and sin() keeps its precision.
        phase = std::fmod(phase, kTwoPi);
    }
    // Fades the first and last 120 samples, 10 ms, with a raised cosine: the factor is 0 at the
    // outermost sample and 0.5 at k = 60.
    for (std::size_t k = 0; k < 120; ++k) {
        const auto ramp = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(k) / 120.0));
        out[k] *= ramp;
        out[kBeaconSamples - 1 - k] *= ramp;
    }
    return out;
}

// `max_candidates` limits the decoding attempts, not just the results. Detections come in order of
// coarse score, not of time or SNR.
std::vector<BeaconDetection> detect_beacons(std::span<const float> samples, std::size_t search_start,
                                            std::size_t search_end, std::size_t max_candidates) {
    if (samples.size() < kMinBeaconBlock || max_candidates == 0) return {};
    const auto x = finite_samples(samples);
    double mean_square = 0.0;
    for (const double v : x) mean_square += v * v;
    mean_square /= static_cast<double>(x.size());
    // Written as a negation so that NaN fails too.
    if (!(mean_square >= 1e-12) || !std::isfinite(mean_square)) return {};

    const Spectra spectra = frame_spectra(x);
    std::vector<Candidate> accepted;
    for (const Candidate& c : coarse_candidates(spectra, search_start, search_end)) {
        const bool near = std::any_of(accepted.begin(), accepted.end(), [&](const Candidate& a) {
            // One beacon scores high on many neighbouring grid points, which would otherwise use
            // up the candidates. Both distances must be small, so beacons more than 40 Hz or more
            // than two symbols apart each get their own attempt.
            return std::fabs(a.freq - c.freq) <= 40.0 &&
                   std::llabs(static_cast<long long>(a.start) - static_cast<long long>(c.start)) <= 2400;
        });
        if (near) continue;
        accepted.push_back(c);
        if (accepted.size() == max_candidates) break;
    }
    std::vector<BeaconDetection> out;
    for (const Candidate& c : accepted) {
        auto detection = decode_candidate(x, c);
        if (!detection) continue;
        // Two candidates can decode to the same message; the one with the higher coarse score is
        // kept.
        const bool seen = std::any_of(out.begin(), out.end(), [&](const BeaconDetection& d) { return d.message == detection->message; });
        if (!seen) out.push_back(std::move(*detection));
    }
    return out;
}

}  // namespace wyr::link
