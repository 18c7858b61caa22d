#pragma once
// Where a single-slot FT8 decode of one known signal fails: the search, the
// alignment or the demodulation, and how deep the channel faded the frame.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qv::bench {

// Data symbols whose own signal power lies below the noise of one tone, and
// the SNR over the others and over the whole frame as the channel left it.
struct SymbolFades {
    std::size_t faded = 0;
    double unfaded_snr_db = 0.0;
    double frame_snr_db = 0.0;
};

struct SlotDiagnosis {
    // Search rank of the candidate nearest the true place (within a bin and a
    // search step), none when no candidate lies there.
    std::optional<std::size_t> rank;
    // The alignment grid's best trial against the true place of that candidate.
    double align_dt_ms = 0.0;
    double align_df_hz = 0.0;
    // Decodes: the candidate as the decoder runs it, and at the true place.
    bool candidate_decodes = false;
    bool true_place_decodes = false;
    SymbolFades fades;
};

// `faded_signal` is the signal alone after the channel, `noise_power` the
// noise variance per sample.
SymbolFades symbol_fades(std::span<const float> faded_signal, const std::string& text, double freq_hz,
                         double dt_s, double noise_power);

// `noisy` is the slot as decoded.
SlotDiagnosis diagnose_slot(std::span<const float> noisy, std::span<const float> faded_signal,
                            const std::string& text, double freq_hz, double dt_s, double noise_power);

}  // namespace qv::bench
