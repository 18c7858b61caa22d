/*
 * Makes the samples of a transmission and the figures that go with them. The level becomes an
 * amplitude, which scales either a tune carrier or the synthesised message; both begin with the
 * same lead-in, so a slot plan fits either. The signal's end is worked out separately from the
 * request and must agree with how the samples were made.
 */
#include "tx_waveform.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>

#include "qv/encode.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"

namespace wyr::transmit {

float tx_amplitude(double level) {
    // std::clamp would let NaN through, so NaN counts as 0, which is silence. A level of 50 gives
    // 0.49.
    const double clamped = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 100.0);
    return static_cast<float>(clamped / 100.0 * 0.98);
}

std::vector<float> tune_carrier(double freq_hz, float amplitude, double tune_s, std::uint32_t rate) {
    // At least half a second remains, so the two 20 ms ramps never overlap and n - ramp cannot
    // wrap below zero. At 48000 Hz a 1 s tune has 24000 silent samples, then 48000 of carrier with
    // ramps of 960.
    const double seconds = std::isnan(tune_s) ? 0.5 : std::clamp(tune_s, 0.5, 10.0);
    const auto n = static_cast<std::size_t>(seconds * rate);
    const auto ramp = static_cast<std::size_t>(0.02 * rate);
    const auto lead = static_cast<std::size_t>(0.5 * rate);
    std::vector<float> samples(lead + n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        float envelope = 1.0f;
        if (i < ramp) {
            envelope = static_cast<float>(i) / static_cast<float>(ramp);
        } else if (i >= n - ramp) {
            envelope = static_cast<float>(n - i) / static_cast<float>(ramp);
        }
        const double sine = std::sin(2.0 * std::numbers::pi * freq_hz * static_cast<double>(i) / rate);
        samples[lead + i] = envelope * amplitude * static_cast<float>(sine);
    }
    return samples;
}

Result<std::vector<float>> tx_waveform(const TxRequest& request, std::uint32_t rate) {
    const float amplitude = tx_amplitude(request.level);
    try {
        // Checked ahead of the tune branch too, since tune_carrier does not check the rate itself.
        qv::require_supported_sample_rate(rate);
        if (request.tune_s) return tune_carrier(request.freq_hz, amplitude, *request.tune_s, rate);
        const auto packed = qv::pack77(request.message);
        if (!packed)
            return Result<std::vector<float>>::failure(ErrorCode::invalid_argument, packed.error().text());
        const double start_s = static_cast<double>(kLeadInMs) / 1000.0;
        if (request.ft4)
            return qv::synth_ft4(qv::encode_ft4(*packed), request.freq_hz, amplitude, start_s, rate);
        return qv::synth_ft8(qv::encode_ft8(*packed), request.freq_hz, amplitude, start_s, rate);
    } catch (const std::invalid_argument& refused) {
        // Any std::invalid_argument from the block above ends up here and is reported as the
        // output device's.
        return Result<std::vector<float>>::failure(ErrorCode::io,
                                                   std::string("output device: ") + refused.what());
    }
}

std::size_t tx_signal_end(const TxRequest& request, std::uint32_t rate, std::size_t size) {
    // The carrier runs to the last sample, so there is no silent tail to leave out.
    if (request.tune_s) return size;
    const auto nearest = [rate](double seconds) {
        return static_cast<std::size_t>(std::lround(seconds * rate));
    };
    const std::size_t start = nearest(static_cast<double>(kLeadInMs) / 1000.0);
    // FT8 rounds one symbol to whole samples before multiplying; FT4 rounds the whole length. At
    // 12000 Hz, FT4 ends at 6000 + 60480 = 66480, or at size if that is smaller.
    const std::size_t length = request.ft4 ? nearest(5.04) : qv::kFt8Symbols * nearest(0.16);
    return std::min(start + length, size);
}

float peak_of(std::span<const float> samples) {
    float peak = 0.0f;
    // An empty span gives 0, and a NaN sample leaves the peak as it was.
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

std::string plan_log_line(const TxRequest& request, float peak, const TxDeviceInfo& device,
                          const TxSlotPlan& plan) {
    // Exactly 300 and 2500 Hz give no warning. The level is logged as requested, before clamping,
    // so 150% can stand beside a peak of 0.98.
    const bool outside_filter = request.freq_hz > 2500.0 || request.freq_hz < 300.0;
    return fmt::format(
        "plan: '{}' at {:.0f} Hz, level {:.0f}% (peak {:.2f}), device '{}' {} Hz {} ch, ptt={} delay {} ms; "
        "asked {} ms into a slot, signal starts {} ms into its slot ({:+} ms from exact){}",
        request.tune_s ? std::string("tune") : request.message, request.freq_hz, request.level, peak,
        device.name, device.sample_rate, device.channels, request.ptt, request.ptt_delay_ms, plan.asked_ms,
        plan.signal_ms, plan.lateness_ms,
        outside_filter ? " WARNING: audio frequency is where many rigs' SSB filters cut the signal" : "");
}

}  // namespace wyr::transmit
