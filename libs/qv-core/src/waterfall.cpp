/*
 * Converts audio to 12 kHz and turns audio into rows of byte-sized spectrum levels. Both classes
 * are stream processors: they append each block to a pending buffer, produce what the buffered
 * samples allow and keep the rest for the next call, so blocks may have any size but must arrive
 * in stream order. The resampler low-pass filters around two neighbouring input positions and
 * interpolates between the results. The spectrum side windows the samples, transforms them in
 * place and maps the power in decibels to 0 to 255.
 */
#include "qv/waterfall.hpp"

#include "qv/synth.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace qv {
namespace {

constexpr double kOutputRate = 12000.0;
constexpr double kMaxCutoffHz = 5400.0;
constexpr std::size_t kMinHalfLen = 16;
constexpr std::size_t kMaxFilterLen = 400;

double cutoff_hz(std::uint32_t rate) {
    // Stays below half the input rate for slow inputs (3600 Hz at 8000 Hz) and below the 6000 Hz
    // limit of the output for fast ones. The two bounds meet at 12000 Hz.
    return std::min(0.45 * rate, kMaxCutoffHz);
}

// Longer filters for higher input rates: the transition band (fc to 6 kHz)
// shrinks in relation to the input rate.
std::size_t half_length(std::uint32_t rate) {
    if (rate / kOutputRate <= 1.0) return kMinHalfLen;
    // At 48000 Hz this is 3.5 * 48000 / 600 = 280, so the half length is 140 and the filter has
    // 281 taps. The cutoff never exceeds 5400 Hz, which keeps the divisor at 600 or more.
    const double n = std::ceil(3.5 * rate / (6000.0 - cutoff_hz(rate)));
    const auto limited = std::min(static_cast<std::size_t>(n), kMaxFilterLen);
    return std::max(limited / 2, kMinHalfLen);
}

// A sinc response shaped by a Blackman window. The odd length puts one tap exactly at the centre,
// so output centred on a sample is not shifted in time.
std::vector<float> lowpass_taps(std::uint32_t rate, std::size_t half_len) {
    const double fc = cutoff_hz(rate);
    const double span = 2.0 * static_cast<double>(half_len);
    std::vector<float> taps(2 * half_len + 1);
    for (std::size_t i = 0; i < taps.size(); ++i) {
        const double k = static_cast<double>(i) - static_cast<double>(half_len);
        // At the centre the general formula would be 0 / 0; its limit is used instead.
        const double sinc = k == 0.0
                                ? 2.0 * fc / rate
                                : std::sin(2.0 * std::numbers::pi * (fc / rate) * k) / (std::numbers::pi * k);
        const double window = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * i / span) +
                              0.08 * std::cos(4.0 * std::numbers::pi * i / span);
        taps[i] = static_cast<float>(window * sinc);
    }
    // Unit gain at 0 Hz.
    float sum = 0.0f;
    for (float t : taps) sum += t;
    for (float& t : taps) t /= sum;
    return taps;
}

std::uint64_t floor_to_u64(double x) {
    if (!(x > 0.0)) return 0;
    // 1.8e19 lies just below 2^64, so the cast below stays defined.
    if (x >= 1.8e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(x);
}

}  // namespace

Resampler::Resampler(std::uint32_t input_rate) {
    require_supported_sample_rate(input_rate);
    half_len_ = half_length(input_rate);
    taps_ = lowpass_taps(input_rate, half_len_);
    // Input samples per output sample: 4 at 48000 Hz, about 0.67 at 8000 Hz.
    ratio_ = input_rate / kOutputRate;
}

// Filter output centred on stream sample `position`; samples before the
// stream (or already trimmed) count as 0.
float Resampler::fir_at(std::uint64_t position) const {
    // Index of the first tap's sample within pending_, signed because it can lie before the
    // buffer. With half_len_ = 16, position 0 and nothing trimmed it is -16, and the first 16 taps
    // are skipped. The upper end is not checked here; process() asks only for positions whose
    // right-hand context has arrived.
    const std::int64_t first = static_cast<std::int64_t>(position) - static_cast<std::int64_t>(half_len_) -
                               static_cast<std::int64_t>(base_index_);
    const auto skip = static_cast<std::size_t>(std::max<std::int64_t>(0, -first));
    float sum = 0.0f;
    for (std::size_t j = skip; j < taps_.size(); ++j) {
        sum += taps_[j] * pending_[static_cast<std::size_t>(first + static_cast<std::int64_t>(j))];
    }
    return sum;
}

std::vector<float> Resampler::process(std::span<const float> block) {
    // Input already at 12000 Hz passes through unfiltered and touches no state.
    if (std::fabs(ratio_ - 1.0) < 1e-9) return {block.begin(), block.end()};

    pending_.insert(pending_.end(), block.begin(), block.end());
    const std::uint64_t end = base_index_ + pending_.size();
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(static_cast<double>(block.size()) / ratio_) + 2);
    std::uint64_t next = 0;
    while (true) {
        // Each position is computed afresh from the count, so it never drifts.
        const double g = static_cast<double>(produced_) * ratio_;
        // Output 2 at 44100 Hz falls on 2 * 3.675 = 7.35: samples 7 and 8 are filtered and blended
        // with the fraction 0.35.
        const std::uint64_t m = floor_to_u64(g);
        next = m;
        // The filter at m + 1 reads up to m + 1 + half_len_, which must lie before the end.
        // Otherwise the output waits for the next block.
        if (m + half_len_ + 1 >= end) break;
        const float here = fir_at(m);
        const float after = fir_at(m + 1);
        const auto f = static_cast<float>(g - static_cast<double>(m));
        out.push_back((after - here) * f + here);
        ++produced_;
    }

    // Keep one sample more than the next output's left-hand context.
    const std::uint64_t keep = next >= half_len_ + 1 ? next - half_len_ - 1 : 0;
    // Trimming keeps the buffer from growing with the stream. base_index_ is the stream position
    // of pending_[0] and has to move with it.
    if (keep > base_index_) {
        const auto drop =
            static_cast<std::size_t>(std::min<std::uint64_t>(keep - base_index_, pending_.size()));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_index_ = keep;
    }
    return out;
}

WaterfallFft::WaterfallFft()
    : window_(kWaterfallFftSize),
      buffer_(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kWaterfallFftSize))) {
    if (!buffer_) throw std::bad_alloc();
    // Periodic Hann window, computed in single precision.
    float sum = 0.0f;
    for (std::size_t i = 0; i < kWaterfallFftSize; ++i) {
        const float angle =
            static_cast<float>(i) * 6.2831855f * (1.0f / static_cast<float>(kWaterfallFftSize));
        window_[i] = 0.5f - 0.5f * std::cos(angle);
        sum += window_[i];
    }
    // Dividing power by the squared window sum makes levels independent of the transform size: a
    // sine of amplitude 1 on a bin centre gives 0.25, about -6 dB.
    norm_ = sum * sum;
    // FFTW's planner is not thread-safe, unlike execution, so only plan creation takes the shared
    // lock.
    std::lock_guard lock(fftw_planner_mutex());
    plan_ = FftwfPlan(fftwf_plan_dft_1d(static_cast<int>(kWaterfallFftSize), buffer_.get(), buffer_.get(),
                                        FFTW_FORWARD, FFTW_ESTIMATE));
}

std::vector<WaterfallRow> WaterfallFft::push(std::span<const float> block) {
    pending_.insert(pending_.end(), block.begin(), block.end());
    std::vector<WaterfallRow> rows;
    std::size_t consumed = 0;
    // Rows advance an offset, and the buffer is erased once at the end instead of being shifted
    // for each row.
    while (pending_.size() - consumed >= kWaterfallFftSize) {
        const float* samples = pending_.data() + consumed;
        fftwf_complex* bins = buffer_.get();
        for (std::size_t i = 0; i < kWaterfallFftSize; ++i) {
            bins[i][0] = samples[i] * window_[i];
            bins[i][1] = 0.0f;
        }
        // The transform overwrites its input, which is why the loop above refills the whole
        // buffer, imaginary parts included.
        fftwf_execute_dft(plan_.get(), bins, bins);
        WaterfallRow& row = rows.emplace_back();
        for (std::size_t k = 0; k < kWaterfallBins; ++k) {
            float p = (bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1]) / norm_;
            // Written so that not-a-number (from non-finite input) also reads as the floor.
            if (!(p > 1e-20f)) p = 1e-20f;
            // Maps -120 dB to 0 and -20 dB to 255; -70 dB gives 127.5, stored as 127. The clamp
            // must come before the cast, as the floor of -200 dB would be negative.
            const float level = (10.0f * std::log10(p) + 120.0f) / 100.0f * 255.0f;
            row[k] = static_cast<std::uint8_t>(std::clamp(level, 0.0f, 255.0f));
        }
        consumed += std::min(pending_.size() - consumed, kWaterfallHop);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed));
    return rows;
}

}  // namespace qv
