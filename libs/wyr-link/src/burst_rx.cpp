/*
 * Finds bursts in a block of samples and recovers their header and payload. find_bursts scans a
 * whole block for the training waveform, while receive_burst works near a hinted start. There
 * receive_header synchronises, corrects the carrier offset, estimates channel and noise from two
 * training symbols and decodes the header. The payload is then read with the same Reception, whose
 * channel and pilot counter demod_burst_symbol updates as it goes, so symbols must be demodulated
 * once each and in order. Soft values are positive for a 0 bit throughout.
 */
#include "wyr/link/burst_rx.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "wyr/link/bits.hpp"
#include "wyr/link/burst_tx.hpp"
#include "wyr/link/ldpc.hpp"
#include "wyr/link/rng.hpp"
#include "wyr/link/sanitize.hpp"

namespace wyr::link {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// find_bursts keeps starts above this; receive_header, which looks near a hint, accepts from the
// lower kSyncThreshold. Both compare a normalised metric between 0 and 1.
constexpr float kFindThreshold = 0.12f;
constexpr double kSyncThreshold = 0.02;
// Two 320-sample symbols; peaks no further apart count as the same burst.
constexpr std::int64_t kFindSeparation = 640;
constexpr unsigned kDecodeIterations = 50;
// 2500 Hz over the 46.875 Hz carrier spacing: the SNR's reference bandwidth in carriers.
constexpr double kBinsIn2500Hz = 53.333333333333336;
constexpr std::array<int, 10> kChannelTaps = {-2, -1, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<int, 6> kPilotTaps = {0, 1, 2, 3, 4, 5};
// Share of a symbol's pilot error that is added to the channel. A larger share follows changes
// faster but lets in more pilot noise.
constexpr double kTrackingGain = 0.3;

struct Training {
    std::vector<Complex> t;  // analytic training waveform
    // Divides the correlation metrics, so that a perfect match scores 1 at any signal level.
    double energy = 0.0;
};

const Training& training() {
    static const Training value = [] {
        const auto& waveform = burst_training_waveform();
        Training tr;
        tr.t = analytic_signal(waveform);
        for (const Complex& c : tr.t) tr.energy += std::norm(c);
        return tr;
    }();
    return value;
}

// Multiplying sample t by this shifts a signal down by `hz`; the conjugate shifts it up.
Complex rotation(double hz, double t) { return std::polar(1.0, -kTwoPi * hz * t / kLinkSampleRate); }

// The training rotated up by `hz`, zero-padded to `size` and transformed: correlating a block's
// spectrum against it measures the block shifted down by `hz`.
std::vector<Complex> shifted_training_spectrum(double hz, std::size_t size) {
    const Training& tr = training();
    std::vector<Complex> r(size);
    for (std::size_t m = 0; m < tr.t.size(); ++m) r[m] = tr.t[m] * std::conj(rotation(hz, static_cast<double>(m)));
    link_fft(r, false);
    return r;
}

// |correlation|^2 of the block against the shifted training at every start 0..count-1, from the
// block's spectrum fx (size L): inverse FFT of fx x conj(fr), unscaled.
void correlate(const std::vector<Complex>& fx, double hz, std::vector<Complex>& work) {
    // The spectra at the two sizes the slot driver's searches use (a hint of 300 and of 4800
    // samples either way) are made once; other sizes per call.
    static const auto made_once = [](std::size_t size) {
        std::array<std::vector<Complex>, 23> spectra;
        for (int k = -11; k <= 11; ++k) spectra[static_cast<std::size_t>(k + 11)] = shifted_training_spectrum(5.0 * k, size);
        return spectra;
    };
    // Offsets from -55 to 55 Hz map to 0..22. A lower one turns into a huge unsigned value and so
    // fails k < 23. At the two cached sizes `hz` must be a multiple of 5, or the nearest cached
    // offset is used in its place.
    const auto k = static_cast<std::size_t>(std::lround(hz / 5.0) + 11);
    std::vector<Complex> own;
    const std::vector<Complex>* fr = nullptr;
    // A hint of 300 either way spans 600 + 960 = 1560 samples, which rounds up to 2048; one of
    // 4800 spans 10560, which rounds up to 16384.
    if (fx.size() == 2048 && k < 23) {
        static const auto spectra = made_once(2048);
        fr = &spectra[k];
    } else if (fx.size() == 16384 && k < 23) {
        static const auto spectra = made_once(16384);
        fr = &spectra[k];
    } else {
        own = shifted_training_spectrum(hz, fx.size());
        fr = &own;
    }
    work.resize(fx.size());
    for (std::size_t i = 0; i < fx.size(); ++i) work[i] = fx[i] * std::conj((*fr)[i]);
    link_fft(work, true);
}

// p[i] is the energy before sample i, so a window's energy takes one subtraction: powers 1, 4, 9
// give 0, 1, 5, 14, and the last two samples hold 14 - 1 = 13.
std::vector<double> prefix_energy(std::span<const Complex> x) {
    std::vector<double> p(x.size() + 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) p[i + 1] = p[i] + std::norm(x[i]);
    return p;
}

// One reception's working values, carried from the header symbols into the payload.
struct Reception {
    std::vector<Complex> x;  // the block, corrected by the carrier offset
    std::size_t start = 0;
    // Channel per carrier, adjusted with each demodulated symbol.
    CarrierVector h{};
    double sigma2 = 0.0;
    // Counts demodulated symbols from the first header symbol on, and picks the pilot values of
    // the next one.
    std::uint32_t pilot_symbol = 0;
};

// Brings the channel up to date from the symbol's pilots, then appends the soft bits of its data
// carriers to `out`. Returns false, with nothing changed, when the symbol runs past the block.
bool demod_burst_symbol(Reception& rx, std::size_t symbol, LinkModulation modulation, std::vector<float>& out) {
    // The FFT window starts 32 samples into the symbol, as it does for the reference symbols in
    // receive_header, so the channel's phase slope across the carriers stays valid.
    const std::size_t at = rx.start + kLinkSymbolSamples * symbol + 32;
    if (at + kLinkFftSize > rx.x.size()) return false;
    const CarrierVector y = ofdm_demodulate_centred(std::span(rx.x).subspan(at, kLinkFftSize));

    std::array<Complex, kPilotCarriers.size()> g{};
    Complex common{};
    for (std::size_t i = 0; i < kPilotCarriers.size(); ++i) {
        const unsigned w = kPilotCarriers[i];
        g[i] = y[w] * link_pilot_value(rx.pilot_symbol, w);
        common += g[i] * std::conj(rx.h[w]);
    }
    // The phase turn shared by the pilots is applied to the channel in full, before the errors are
    // taken, so the slower tracking below corrects only what is left.
    const Complex turn = std::polar(1.0, std::arg(common));
    for (Complex& value : rx.h) value *= turn;
    std::array<Complex, kPilotCarriers.size()> error{};
    for (std::size_t i = 0; i < kPilotCarriers.size(); ++i) error[i] = g[i] - rx.h[kPilotCarriers[i]];
    const CarrierVector correction = dft_tap_interpolate(error, 6.0, kPilotTaps);
    for (std::size_t k = 0; k < kLinkCarriers; ++k) rx.h[k] += kTrackingGain * correction[k];

    for (const unsigned d : kDataCarriers) {
        // Dividing by the channel scales the noise too: with |h|^2 = 0.25 and sigma2 = 0.01 the
        // demapper gets a variance of 0.04, so weak carriers yield weak soft values.
        const double power = std::norm(rx.h[d]);
        const Complex z = y[d] * std::conj(rx.h[d]) / std::max(power, 1e-300);
        link_soft_demap(z.real(), z.imag(), rx.sigma2 / std::max(power, 1e-12), modulation, out);
    }
    ++rx.pilot_symbol;
    return true;
}

}  // namespace

// One FFT of the window and, per offset, one of the shifted training and one inverse: the
// direct sum would cost 23 x (hi - lo + 1) x 960 products, far too many for a wide window.
BurstSync burst_coarse_sync(std::span<const Complex> x, std::size_t lo, std::size_t hi) {
    const Training& tr = training();
    // Needs lo <= hi and the training's full length after `hi` within x. The transform covers the
    // last start's whole window, so the circular correlation does not wrap for the starts read
    // below.
    const std::size_t span_len = hi - lo + kTrainingSamples;
    const std::size_t size = next_power_of_two(span_len);
    std::vector<Complex> fx(size);
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(lo), span_len, fx.begin());
    const auto energy = prefix_energy(std::span(fx).first(span_len));
    link_fft(fx, false);
    const double scale = 1.0 / static_cast<double>(size);
    BurstSync best;
    std::vector<Complex> y;
    for (int k = -11; k <= 11; ++k) {
        correlate(fx, 5.0 * k, y);
        for (std::size_t s = 0; s + lo <= hi; ++s) {
            const double e = std::max(energy[s + kTrainingSamples] - energy[s], 1e-30);
            // The inverse FFT is unscaled, hence the factor 1 / size. Dividing by both energies
            // bounds the metric by 1 (Cauchy-Schwarz), and the energy floor keeps silence from
            // dividing by zero.
            const double metric = std::norm(y[s] * scale) / (e * tr.energy);
            if (metric > best.metric) best = {metric, lo + s, 5.0 * k};
        }
    }
    return best;
}

// Appends one log-likelihood ratio per bit. `v` is the noise variance of the complex point, half
// of it in each dimension. For BPSK, re = 1 and v = 0.5 give c = 0.25 and a value of 8.
void link_soft_demap(double re, double im, double v, LinkModulation modulation, std::vector<float>& out) {
    const double c = std::max(v * 0.5, 1e-9);
    switch (modulation) {
        case LinkModulation::Bpsk: out.push_back(static_cast<float>(2.0 * re / c)); return;
        case LinkModulation::Qpsk:
            out.push_back(static_cast<float>(re * std::numbers::sqrt2 / c));
            out.push_back(static_cast<float>(im * std::numbers::sqrt2 / c));
            return;
        case LinkModulation::Qam16: break;
    }
    // Levels +3, +1, -1, -3 (over sqrt 10) carry 00, 01, 11, 10: sign bit, then inner bit.
    constexpr double r10 = 0.31622776601683794;
    constexpr std::array<double, 4> levels = {3 * r10, r10, -r10, -3 * r10};
    constexpr std::array<std::array<int, 2>, 4> labels = {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
    // Two bits come from the real part, then two from the imaginary. Each compares the nearest
    // level carrying 0 with the nearest carrying 1. At x = r10 with c = 0.1 the squared distances
    // are 0 and 0.4, which gives +2 for the sign bit and -2 for the inner bit.
    for (const double x : {re, im}) {
        for (int bit = 0; bit < 2; ++bit) {
            double d0 = INFINITY, d1 = INFINITY;
            for (std::size_t l = 0; l < levels.size(); ++l) {
                const double d = (x - levels[l]) * (x - levels[l]);
                double& slot = labels[l][bit] ? d1 : d0;
                slot = std::min(slot, d);
            }
            out.push_back(static_cast<float>((d1 - d0) / (2.0 * c)));
        }
    }
}

CarrierVector channel_from_training(const CarrierVector& y2, const CarrierVector& y3, const CarrierVector& reference) {
    CarrierVector h{};
    for (std::size_t k = 0; k < kLinkCarriers; ++k) {
        // Averaging the two symbols halves the noise variance, which receive_header allows for in
        // its signal estimate. Multiplying by the conjugate over the squared magnitude divides by
        // the reference.
        h[k] = (y2[k] + y3[k]) * 0.5 * std::conj(reference[k]) / std::max(std::norm(reference[k]), 1e-300);
    }
    return h;
}

// Fits the values with a few delay taps and evaluates the fit at each carrier; value m belongs to
// carrier m x spacing. Fewer taps than values means smoothing. A constant input of 2 with taps 0
// and 1 gives coefficients 2 and 0, hence 2 at every carrier.
CarrierVector dft_tap_interpolate(std::span<const Complex> values, double spacing, std::span<const int> taps) {
    const auto n = static_cast<double>(values.size());
    std::vector<Complex> c(taps.size());
    for (std::size_t j = 0; j < taps.size(); ++j) {
        Complex sum{};
        for (std::size_t m = 0; m < values.size(); ++m) {
            sum += values[m] * std::polar(1.0, kTwoPi * static_cast<double>(m) * taps[j] / n);
        }
        c[j] = sum / n;
    }
    CarrierVector out{};
    for (std::size_t i = 0; i < kLinkCarriers; ++i) {
        for (std::size_t j = 0; j < taps.size(); ++j) {
            out[i] += c[j] * std::polar(1.0, -kTwoPi * (static_cast<double>(i) / spacing) * taps[j] / n);
        }
    }
    return out;
}

// Scales the mean magnitude to 4 and caps values at 24: with a mean of 0.5 the factor is 8, so
// 0.25 becomes 2 and 5 is capped at 24. Empty, all-zero or non-finite input is left as it is.
void normalize_llrs(std::span<float> values) {
    if (values.empty()) return;
    double total = 0.0;
    for (const float v : values) total += std::fabs(v);
    const double mean = total / static_cast<double>(values.size());
    if (!(mean > 0.0) || !std::isfinite(mean)) return;
    for (float& v : values) v = static_cast<float>(std::clamp(v * 4.0 / mean, -24.0, 24.0));
}

double carrier_diff_energy(const CarrierVector& a, const CarrierVector& b) {
    double sum = 0.0;
    for (std::size_t k = 0; k < kLinkCarriers; ++k) sum += std::norm(a[k] - b[k]);
    return sum;
}

namespace {

// The block is correlated in pieces of this size (overlap-save): the training's spectra at
// the eleven offsets are made once, and a long block costs about half the transforms.
constexpr std::size_t kFindPiece = 4096;
// Each piece yields 3136 starts whose 960 samples lie wholly inside it: the last one reads samples
// 3135 to 4094, so nothing wraps around.
constexpr std::size_t kFindStep = kFindPiece - kTrainingSamples;

// Covers -50 to 50 Hz in 10 Hz steps, twice the step of burst_coarse_sync.
const std::array<std::vector<Complex>, 11>& find_spectra() {
    static const auto spectra = [] {
        std::array<std::vector<Complex>, 11> s;
        for (int w = -5; w <= 5; ++w) s[static_cast<std::size_t>(w + 5)] = shifted_training_spectrum(10.0 * w, kFindPiece);
        return s;
    }();
    return spectra;
}

}  // namespace

// Returns up to `max` starts, strongest first rather than in time order. Blocks shorter than the
// training plus one symbol give none.
std::vector<std::size_t> find_bursts(std::span<const float> samples, std::size_t max) {
    const std::size_t n = samples.size();
    if (n < kTrainingSamples + kLinkSymbolSamples || max == 0) return {};
    const Training& tr = training();
    const auto x = analytic_signal(finite_samples(samples));
    const auto energy = prefix_energy(x);
    const std::size_t starts = n - kTrainingSamples + 1;
    std::vector<float> q(starts, 0.0f);
    // The inverse FFT is unscaled, so squared magnitudes come out too large by the size squared.
    const double l2 = static_cast<double>(kFindPiece) * static_cast<double>(kFindPiece);
    std::vector<Complex> piece(kFindPiece), y(kFindPiece);
    for (std::size_t at = 0; at < starts; at += kFindStep) {
        // Clears what the previous piece left behind, since the last piece can be shorter.
        std::fill(piece.begin(), piece.end(), Complex{});
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(at), std::min(kFindPiece, n - at), piece.begin());
        link_fft(piece, false);
        const std::size_t count = std::min(kFindStep, starts - at);
        for (const auto& spectrum : find_spectra()) {
            for (std::size_t i = 0; i < kFindPiece; ++i) y[i] = piece[i] * std::conj(spectrum[i]);
            link_fft(y, true);
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t j = at + k;
                const double e = std::max(energy[j + kTrainingSamples] - energy[j], 1e-30);
                const double metric = std::norm(y[k]) / l2 / (e * tr.energy);
                // Keeps the best score over the offsets for each start; which offset gave it is
                // not recorded.
                q[j] = std::max(q[j], static_cast<float>(metric));
            }
        }
    }
    std::vector<std::size_t> candidates;
    for (std::size_t j = 0; j < starts; ++j) {
        if (q[j] > kFindThreshold) candidates.push_back(j);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) { return q[a] > q[b]; });
    std::vector<std::size_t> accepted;
    // Going down from the strongest, a start close to an accepted one is dropped, so the many
    // starts around one peak yield a single result.
    for (const std::size_t j : candidates) {
        const bool near = std::any_of(accepted.begin(), accepted.end(), [&](std::size_t a) {
            return std::llabs(static_cast<long long>(j) - static_cast<long long>(a)) <= kFindSeparation;
        });
        if (near) continue;
        accepted.push_back(j);
        if (accepted.size() == max) break;
    }
    return accepted;
}

namespace {

// Timing, carrier offset, channel, SNR and header of the burst near the hint; rx keeps what the
// payload's symbols are read with.
std::variant<BurstRx, BurstRxError> receive_header(std::span<const float> samples, BurstSearchHint hint, Reception& rx) {
    const std::size_t n = samples.size();
    if (n < kMinBurstBlock) return BurstRxError::Truncated;
    rx.x = analytic_signal(finite_samples(samples));

    // Saturating, so that no hint from a caller can overflow.
    const auto last_start = static_cast<std::int64_t>(n - kTrainingSamples);
    const auto clamp64 = [](__int128 v) {
        return static_cast<std::int64_t>(std::clamp<__int128>(v, INT64_MIN, INT64_MAX));
    };
    const std::int64_t lo = std::max<std::int64_t>(clamp64(static_cast<__int128>(hint.start) - hint.half_width), 0);
    // A window wholly before the block shrinks to start 0. One wholly after the last start that
    // fits the training leaves lo > hi, which reports NoSync.
    const std::int64_t hi = std::min(std::max<std::int64_t>(clamp64(static_cast<__int128>(hint.start) + hint.half_width), 0),
                                     last_start);
    if (lo > hi) return BurstRxError::NoSync;
    const BurstSync sync = burst_coarse_sync(rx.x, static_cast<std::size_t>(lo), static_cast<std::size_t>(hi));
    // Negated so that a NaN metric also counts as no sync.
    if (!(sync.metric >= kSyncThreshold)) return BurstRxError::NoSync;
    rx.start = sync.start;

    // The two reference symbols, 320 samples apart, refine the offset within the 5 Hz step.
    Complex a{};
    for (std::size_t i = 0; i < 256; ++i) {
        const std::size_t t2 = rx.start + 384 + i;
        const std::size_t t3 = rx.start + 704 + i;
        // A leftover offset turns the second symbol against the first by the same angle in all 256
        // pairs, so the sum averages the noise and keeps the angle. A quarter turn over 320
        // samples means kLinkSampleRate / 1280 Hz; beyond half a turn the angle would be
        // ambiguous.
        a += std::conj(rx.x[t2] * rotation(sync.offset_hz, static_cast<double>(t2))) *
             (rx.x[t3] * rotation(sync.offset_hz, static_cast<double>(t3)));
    }
    const double offset = sync.offset_hz + std::arg(a) * kLinkSampleRate / (kTwoPi * 320.0);
    // Corrects the whole block before the reference symbols are transformed, so that the channel
    // and the later symbols share one phase origin.
    for (std::size_t t = 0; t < n; ++t) rx.x[t] *= rotation(offset, static_cast<double>(t));

    const auto y2 = ofdm_demodulate_centred(std::span(rx.x).subspan(rx.start + 352, kLinkFftSize));
    const auto y3 = ofdm_demodulate_centred(std::span(rx.x).subspan(rx.start + 672, kLinkFftSize));
    rx.h = channel_from_training(y2, y3, burst_reference_symbol());
    // The two symbols are taken to carry the same content through the same channel, so what
    // differs between them is noise.
    rx.sigma2 = std::max(carrier_diff_energy(y2, y3) / 86.0, 1e-12);
    double signal = 0.0;
    for (const Complex& value : rx.h) signal += std::norm(value);
    // The channel averages two symbols, so half of sigma2 is still in it and is taken off. This
    // must come before the smoothing below, which removes noise from the channel and would make
    // that share too large.
    signal = signal / kLinkCarriers - rx.sigma2 / 2.0;
    const double snr_db = 10.0 * std::log10(std::max(signal, 1e-12) / rx.sigma2 * kLinkCarriers / kBinsIn2500Hz);
    rx.h = dft_tap_interpolate(rx.h, 1.0, kChannelTaps);

    std::vector<float> soft;
    soft.reserve(32 * kDataCarriers.size());
    // Symbols 0 to 2 are the training, 3 x 320 = 960 samples.
    for (std::size_t symbol = 3; symbol < kBurstFixedSymbols; ++symbol) {
        if (!demod_burst_symbol(rx, symbol, LinkModulation::Bpsk, soft)) return BurstRxError::Truncated;
    }
    normalize_llrs(soft);
    const LinkLdpcCode& hdr = hdr_code();
    std::vector<float> combined(hdr.n);
    // The header codeword arrives four times, its copies 280 values apart; adding the soft values
    // pools their evidence before decoding.
    for (std::size_t i = 0; i < hdr.n; ++i) combined[i] = soft[i] + soft[280 + i] + soft[560 + i] + soft[840 + i];
    const auto decoded = link_ldpc_decode(hdr, combined, kDecodeIterations);
    if (!decoded.ok) return BurstRxError::NoHeader;
    const auto header = decode_burst_header(std::span(decoded.bits).first(kHeaderBits));
    if (!header) return BurstRxError::NoHeader;

    BurstRx out;
    out.header = *header;
    out.snr_db = snr_db;
    out.offset_hz = offset;
    out.start = rx.start;
    return out;
}

}  // namespace

std::variant<BurstRx, BurstRxError> receive_burst_header(std::span<const float> samples, BurstSearchHint hint) {
    Reception rx;
    return receive_header(samples, hint, rx);
}

// Returns the header alone when payload_len is 0, and Truncated when the payload runs past the
// block, even though the header was read. A failed codeword does not fail the burst; it is marked
// in codeword_ok.
std::variant<BurstRx, BurstRxError> receive_burst(std::span<const float> samples, BurstSearchHint hint) {
    Reception rx;
    auto received = receive_header(samples, hint, rx);
    auto* found = std::get_if<BurstRx>(&received);
    if (found == nullptr || found->header.payload_len == 0) return received;
    BurstRx out = std::move(*found);
    // Taken after the move, so that it points into `out`.
    const BurstHeader* header = &out.header;

    const LinkLevel level = kLinkLevels[header->level];
    const std::size_t symbols = burst_payload_symbols(level, header->payload_len);
    std::vector<float> soft;
    for (std::size_t s = 0; s < symbols; ++s) {
        if (!demod_burst_symbol(rx, kBurstFixedSymbols + s, level.modulation(), soft)) return BurstRxError::Truncated;
    }
    const LinkLdpcCode& code = level.code();
    const std::size_t chunk = level.codeword_bytes();
    // Rounds up: 100 bytes in chunks of 30 would take 4 codewords.
    const std::size_t codewords = (header->payload_len + chunk - 1) / chunk;
    const std::size_t coded = codewords * kCodewordBits;
    std::vector<float> sum(coded, 0.0f);
    for (unsigned r = 0; r < level.repeats(); ++r) {
        // The repeats share one interleaving, so they can be added before it is undone. `soft`
        // must hold at least repeats x coded values.
        for (std::size_t i = 0; i < coded; ++i) sum[i] += soft[r * coded + i];
    }
    normalize_llrs(sum);
    const auto llrs = link_deinterleave(sum);
    for (std::size_t c = 0; c < codewords; ++c) {
        const auto word = link_ldpc_decode(code, std::span(llrs).subspan(c * kCodewordBits, kCodewordBits), kDecodeIterations);
        const auto bytes = bits_to_bytes(std::span(word.bits).first(code.k));
        // The CRC follows the chunk, high byte first. It catches the case where the LDPC decoder
        // settles on a wrong codeword.
        const std::uint16_t crc = static_cast<std::uint16_t>((bytes[chunk] << 8) | bytes[chunk + 1]);
        const bool good = word.ok && crc16(std::span(bytes).first(chunk)) == crc;
        if (good) {
            out.payload.insert(out.payload.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(chunk));
        } else {
            // Zeros hold the place of a failed chunk, so that later chunks keep their offsets in
            // the payload.
            out.payload.insert(out.payload.end(), chunk, 0);
        }
        out.codeword_ok.push_back(good);
    }
    // Cuts the padding off the last chunk; in the example above, 120 bytes become 100.
    out.payload.resize(header->payload_len);
    return out;
}

}  // namespace wyr::link
