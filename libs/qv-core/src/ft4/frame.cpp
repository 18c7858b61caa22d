/*
 * Finds where a candidate's frame lies by trying frequency offsets and start samples against the
 * synchronisation blocks, then correlates its symbols with the four tones. assign() comes first,
 * as it supplies the padded signal and the power that the rest rely on; a place returned by
 * search() can then go to relative_sync() and correlate(). Both search() and correlate() have
 * derotate() write a frequency-shifted copy into the turned_ buffers, which symbol_tone() reads,
 * so each call overwrites the last one's copy and one Frame cannot serve two threads at once.
 */
#include "ft4/frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qv::ft4 {
namespace {

// Signed, so that a start before the buffer can be added to it without wrapping.
constexpr std::int64_t kPad = 2048;
constexpr std::size_t kFrameLength = kSymbols * kSymbolLength;

// cos and -sin of 2 pi j n / 64: tone j over one symbol, phase 0 at its
// first sample, as separate parts so that the correlations vectorise.
struct ToneTable {
    std::array<std::array<double, kSymbolLength>, 4> re{};
    std::array<std::array<double, kSymbolLength>, 4> im{};
};

const ToneTable& tone_table() {
    static const ToneTable table = [] {
        ToneTable t;
        for (std::size_t j = 0; j < 4; ++j) {
            for (std::size_t n = 0; n < kSymbolLength; ++n) {
                const double angle = -2.0 * std::numbers::pi * static_cast<double>(j * n) / kSymbolLength;
                t.re[j][n] = std::cos(angle);
                t.im[j][n] = std::sin(angle);
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

// The mean power covers the whole buffer, signal included. Dividing by the share undoes the
// filter's loss: a mean of 0.02 with a share of 0.1 gives 0.2. The share must not be zero.
void Frame::assign(std::span<const std::complex<double>> baseband, double passband_share) {
    padded_.assign(baseband.size() + 2 * kPad, {0.0, 0.0});
    std::copy(baseband.begin(), baseband.end(), padded_.begin() + kPad);
    double sum = 0.0;
    for (const auto& z : baseband) sum += std::norm(z);
    sample_power_ = baseband.empty() ? 0.0 : sum / static_cast<double>(baseband.size()) / passband_share;
}

// Expected noise power is 64 times the sample power per symbol, 256 for a block's four symbols and
// 1024 for four blocks. An empty or silent baseband gives 0 instead of a division by zero.
double Frame::relative_sync(const FramePlace& place) const {
    // Each of the 16 symbols' correlation sums 64 samples.
    const double noise = 16.0 * static_cast<double>(kSymbolLength) * sample_power_;
    return noise > 0.0 ? place.sync / noise : 0.0;
}

void Frame::derotate(double df_hz, std::int64_t start, std::size_t length, std::size_t into) {
    // The buffers only grow, so values from earlier calls may remain outside the range written
    // here.
    turned_re_.resize(std::max(turned_re_.size(), into + length));
    turned_im_.resize(turned_re_.size());
    const double omega = -2.0 * std::numbers::pi * df_hz / kBasebandRate;
    const auto size = static_cast<std::int64_t>(padded_.size());
    const double step_re = std::cos(omega);
    const double step_im = std::sin(omega);
    // The phasor restarts from an exact value every symbol, so rounding never builds up.
    for (std::size_t u = 0; u < length; u += kSymbolLength) {
        double re = std::cos(omega * static_cast<double>(u));
        double im = std::sin(omega * static_cast<double>(u));
        for (std::size_t n = u; n < std::min(length, u + kSymbolLength); ++n) {
            const std::int64_t at = start + kPad + static_cast<std::int64_t>(n);
            double x_re = 0.0;
            double x_im = 0.0;
            // Starts beyond even the padding are allowed and read as zeros.
            if (at >= 0 && at < size) {
                x_re = padded_[static_cast<std::size_t>(at)].real();
                x_im = padded_[static_cast<std::size_t>(at)].imag();
            }
            turned_re_[into + n] = x_re * re - x_im * im;
            turned_im_[into + n] = x_re * im + x_im * re;
            // The old real part is still needed for the imaginary one, hence the temporary.
            const double next = re * step_re - im * step_im;
            im = re * step_im + im * step_re;
            re = next;
        }
    }
}

// The tone table starts afresh at every symbol, yet phases stay comparable across symbols because
// each tone completes whole cycles in 64 samples. The caller must have derotated all 64 samples
// read here.
std::complex<double> Frame::symbol_tone(std::size_t offset, std::size_t symbol, std::size_t tone) const {
    const double* w_re = tone_table().re[tone].data();
    const double* w_im = tone_table().im[tone].data();
    const double* y_re = &turned_re_[offset + symbol * kSymbolLength];
    const double* y_im = &turned_im_[offset + symbol * kSymbolLength];
    // Four interleaved partial sums: the additions need not wait for each other.
    std::array<double, 4> re{};
    std::array<double, 4> im{};
    // Steps of 4 cover the symbol exactly only while kSymbolLength is a multiple of 4.
    for (std::size_t n = 0; n < kSymbolLength; n += 4) {
#pragma GCC unroll 4
        for (std::size_t k = 0; k < 4; ++k) {
            re[k] += y_re[n + k] * w_re[n + k] - y_im[n + k] * w_im[n + k];
            im[k] += y_re[n + k] * w_im[n + k] + y_im[n + k] * w_re[n + k];
        }
    }
    return {(re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3])};
}

FramePlace Frame::search(double df_hz, std::int64_t start, const SearchGrid& grid) {
    const auto [df_step, df_half_count, time_step, time_half_count] = grid;
    // Starting from the lowest double lets even zero power win the first comparison; on equal
    // power the place tried first stays.
    FramePlace best{df_hz, start, std::numeric_limits<double>::lowest()};
    const std::int64_t reach = time_step * time_half_count;
    // Only the four blocks are read, each with its own phase reference: they
    // are added without regard to phase.
    const std::size_t block_length = 4 * kSymbolLength + 2 * static_cast<std::size_t>(reach) + 1;
    for (int i = -df_half_count; i <= df_half_count; ++i) {
        const double df = df_hz + i * df_step;
        for (std::size_t b = 0; b < kSyncBlocks.size(); ++b) {
            const auto first = static_cast<std::int64_t>(kSyncBlocks[b].first_symbol * kSymbolLength);
            derotate(df, start - reach + first, block_length, b * block_length);
        }
        // Block sums at every start offset 0 .. 2 x reach: each symbol's
        // correlation slides one sample at a time, X(o + 1) = (X(o) - y[o] + y[o + 64]) W^-j.
        const std::size_t offsets = 2 * static_cast<std::size_t>(reach) + 1;
        power_.assign(offsets, 0.0);
        for (std::size_t b = 0; b < kSyncBlocks.size(); ++b) {
            block_re_.assign(offsets, 0.0);
            block_im_.assign(offsets, 0.0);
            for (std::size_t s = 0; s < 4; ++s) {
                const std::size_t tone = kSyncBlocks[b].tones[s];
                const std::size_t from = b * block_length + s * kSymbolLength;
                // Only offset 0 is summed in full; the later offsets cost a few operations each.
                const std::complex<double> x0 = symbol_tone(from, 0, tone);
                double x_re = x0.real();
                double x_im = x0.imag();
                // The table holds the conjugate tone, so its sample 1 with the sign of im flipped
                // is W^-j. This keeps the phase referred to the moving window's start; for tone 3
                // it is a turn of 3/64 of a cycle.
                const double turn_re = tone_table().re[tone][1];
                const double turn_im = -tone_table().im[tone][1];
                for (std::size_t o = 0; o < offsets; ++o) {
                    block_re_[o] += x_re;
                    block_im_[o] += x_im;
                    // At the last offset of the fourth symbol this reads index 192 + 2 x reach +
                    // 64 of the block, which is why block_length has one sample beyond the windows
                    // themselves.
                    const double d_re = x_re - turned_re_[from + o] + turned_re_[from + o + kSymbolLength];
                    const double d_im = x_im - turned_im_[from + o] + turned_im_[from + o + kSymbolLength];
                    x_re = d_re * turn_re - d_im * turn_im;
                    x_im = d_re * turn_im + d_im * turn_re;
                }
            }
            // Power is taken only after a block's four symbols have been added as complex numbers,
            // so they combine coherently while the blocks do not.
            for (std::size_t o = 0; o < offsets; ++o)
                power_[o] += block_re_[o] * block_re_[o] + block_im_[o] * block_im_[o];
        }
        for (int k = -time_half_count; k <= time_half_count; ++k) {
            // Index 0 stands for start - reach, so index reach is the start passed in.
            const double power = power_[static_cast<std::size_t>(reach + k * time_step)];
            if (power > best.sync) best = {df, start + k * time_step, power};
        }
    }
    return best;
}

// One derotation spans the whole frame, unlike the separate blocks of the search, so all symbols
// share a phase reference. It takes the start in baseband samples, as search() returns it.
void Frame::correlate(const FramePlace& place, ToneCorrelations& out) {
    derotate(place.df_hz, place.start, kFrameLength, 0);
    for (std::size_t m = 0; m < kSymbols; ++m) {
        for (std::size_t j = 0; j < 4; ++j) out[m][j] = symbol_tone(0, m, j);
    }
}

}  // namespace qv::ft4
