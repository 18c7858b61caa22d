/*
 * Finds out at which stage a known signal in a fading slot is lost. diagnose_slot looks for the
 * signal among the sync candidates, decodes from the first one close enough, and separately
 * decodes at the true time and frequency. symbol_fades measures, on the signal without noise, how
 * many data symbols sank below the noise and what SNR was left. Both work in a buffer padded by
 * working_buffer, where true_start gives the signal's first sample.
 */
#include "fading_diagnosis.hpp"

#include "ft8/candidate_decode.hpp"
#include "ft8/correlation.hpp"
#include "ft8/frame.hpp"
#include "qv/encode.hpp"
#include "qv/message.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace qv::bench {
namespace {

std::vector<float> working_buffer(std::span<const float> samples) {
    std::vector<float> buffer(std::max(samples.size(), kFt8SlotSamples) + kFt8SlotOffset + kFt8SlotTail, 0.0f);
    std::copy(samples.begin(), samples.end(), buffer.begin() + static_cast<std::ptrdiff_t>(kFt8SlotOffset));
    return buffer;
}

// Must use the same offset as working_buffer; dt 0 is half a second into the slot.
std::int64_t true_start(double dt_s) {
    return static_cast<std::int64_t>(std::llround((dt_s + 0.5) * kSampleRate)) +
           static_cast<std::int64_t>(kFt8SlotOffset);
}

// The text must match exactly, so a decode of some other message at this place counts as a miss,
// as does no decode.
bool decoded_text(const std::optional<DecodedCandidate>& d, const std::string& text) {
    return d && d->result.message == text;
}

}  // namespace

// The signal's own power per data symbol on its tone, against one tone's noise.
SymbolFades symbol_fades(std::span<const float> faded_signal, const std::string& text, double freq_hz,
                         double dt_s, double noise_power) {
    const std::vector<float> clean = working_buffer(faded_signal);
    const RotationTable rotation = make_rotation_table();
    auto refs = std::make_unique<ToneRefs>();
    tone_refs(freq_hz, rotation, *refs);
    auto spectra = std::make_unique<SymbolSpectra>();
    symbol_spectra(clean, true_start(dt_s), *refs, *spectra);
    const PackResult<Payload77> packed = pack77(text);
    const Ft8Tones tones = encode_ft8(*packed);
    // White noise summed over one symbol against a reference of unit magnitude has an expected
    // power of the noise variance times the number of samples, the same scale as the tone powers
    // compared with it.
    const double tone_noise = noise_power * static_cast<double>(kFt8SymbolSamples);
    SymbolFades out;
    double unfaded_sum = 0.0, total_sum = 0.0;
    for (std::size_t k = 0; k < 58; ++k) {
        // Of the 79 symbols only the 58 that carry data are counted; data_symbol maps the index
        // past the 21 Costas symbols.
        const std::size_t s = data_symbol(k);
        const double p = spectra->power(s, tones[s]);
        total_sum += p;
        if (p < tone_noise)
            ++out.faded;
        else
            unfaded_sum += p;
    }
    // Symbol energy over one tone's noise, as SNR in 2500 Hz: Es/N0 less
    // 10 log10(2500 Hz x 0.16 s).
    const auto snr_db = [&](double sum, std::size_t n) {
        // Covers a frame with all 58 symbols faded, where the mean would divide by zero, and a
        // silent signal, whose logarithm is not finite. The value -99 marks both.
        if (n == 0 || sum <= 0.0) return -99.0;
        // The last term is 26.0 dB, so symbols averaging ten times the tone noise give 10 - 26.0 =
        // -16.0 dB.
        return 10.0 * std::log10(sum / static_cast<double>(n) / tone_noise) - 10.0 * std::log10(2500.0 * 0.16);
    };
    out.unfaded_snr_db = snr_db(unfaded_sum, 58 - out.faded);
    out.frame_snr_db = snr_db(total_sum, 58);
    return out;
}

SlotDiagnosis diagnose_slot(std::span<const float> noisy, std::span<const float> faded_signal,
                            const std::string& text, double freq_hz, double dt_s, double noise_power) {
    SlotDiagnosis out;
    DecodeParams params;
    params.ap = false;
    const std::vector<float> buffer = working_buffer(noisy);
    const RotationTable rotation = make_rotation_table();
    auto scratch = std::make_unique<CandidateScratch>();
    const PassContext ctx{buffer, params, rotation, nullptr, nullptr};
    const std::int64_t start = true_start(dt_s);

    const std::vector<SyncCandidate> candidates = find_candidates(buffer, params);
    for (std::size_t r = 0; r < candidates.size(); ++r) {
        const SyncCandidate& c = candidates[r];
        const double df = static_cast<double>(c.bin) * kBinHz - freq_hz;
        const auto dstart = static_cast<std::int64_t>(c.time_step * kStepSamples) - start;
        // A match lies within one bin and one time step of the truth. The loop stops at the first,
        // so rank is its place in the order of find_candidates. With no match, rank, the alignment
        // fields and candidate_decodes keep their defaults.
        if (std::abs(df) > kBinHz || std::abs(dstart) > static_cast<std::int64_t>(kStepSamples)) continue;
        out.rank = r;
        // The alignment grid's best Costas trial, as the decoder builds it.
        double best = -1.0;
        // Seven frequencies up to 2.25 Hz either side by seven starts from -240 to +240 samples,
        // 49 trials in all. best begins below zero so that a score of 0 still counts, and a tie
        // keeps the earlier trial.
        for (int k = -3; k <= 3; ++k) {
            const double f = static_cast<double>(c.bin) * kBinHz + 0.75 * k;
            const ToneRefs& refs = scratch->refs(f, rotation);
            for (int i = 0; i < 7; ++i) {
                const std::int64_t s = static_cast<std::int64_t>(c.time_step * kStepSamples) - 240 + 80 * i;
                const double score = costas_score(buffer, s, refs);
                if (score > best) {
                    best = score;
                    // Positive means that the best trial starts later than the true signal.
                    out.align_dt_ms = 1000.0 * static_cast<double>(s - start) / kSampleRate;
                    out.align_df_hz = f - freq_hz;
                }
            }
        }
        out.candidate_decodes = decoded_text(decode_candidate(ctx, c, r, true, false, *scratch), text);
        break;
    }
    std::optional<SoftEntry> unused;
    // The candidate decode used the same scratch, so what it kept is dropped before the trial at
    // the true place.
    scratch->forget_refs();
    scratch->forget_frames();
    // Runs even when no candidate matched. Success here beside a failed candidate points to the
    // search or alignment; failure in both points to the signal itself.
    out.true_place_decodes =
        decoded_text(demod_decode(ctx, start, freq_hz, std::numeric_limits<float>::max(), true, *scratch, unused), text);

    // Measured on the signal without noise; noise_power alone brings in the noise level.
    out.fades = symbol_fades(faded_signal, text, freq_hz, dt_s, noise_power);
    return out;
}


}  // namespace qv::bench
