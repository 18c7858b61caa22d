#pragma once
// FT4 (7.5 s slots, four tones): slot decoder, candidate search and
// alignment, and removal of decoded signals from the decoder's audio.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "qv/decode.hpp"
#include "qv/fftw_plans.hpp"

namespace qv {

inline constexpr std::size_t kFt4SymbolSamples = 576;
inline constexpr std::size_t kFt4SpanSamples = 105 * kFt4SymbolSamples;
inline constexpr std::size_t kFt4SlotSamples = 90000;
inline constexpr double kFt4ToneSpacingHz = 12000.0 / 576.0;

// Settings of one FT4 decode; the caller sets every field.
struct Ft4Params {
    std::size_t passes = 3;
    // Candidates examined per pass, strongest synchronisation first.
    std::size_t max_candidates = 60;
    double f_min = 100.0;
    double f_max = 4000.0;
    // 0 turns the ordered-statistics search off.
    std::size_t osd_order = 3;
    std::size_t bp_iterations = 60;
    // The ordered-statistics search runs only when the hard decisions violate
    // at most this many parity checks.
    std::size_t osd_max_unsatisfied = 46;
    std::size_t osd_crc_checks = 40;
    // Candidates whose synchronisation blocks correlate less than this many
    // times as strongly as noise alone does on average are dropped.
    double min_sync = 4.5;
    float osd_max_distance = 0.4f;
    // An ordered-statistics decode stands only when the signal measured along
    // its decoded tones is at least this strong (dB in 2500 Hz). In noise the
    // search finds a CRC-valid two-call text in about one slot of 120, but
    // such a codeword follows the strongest tones only where its bits were
    // trusted: along its tones noise measures below -20 dB, while a genuine
    // signal of -19 dB measures about -19.
    double osd_min_decoded_snr_db = -19.7;
    // Candidates synchronised at least this strongly get a deeper
    // ordered-statistics search and a lower floor: of 47 codewords that the
    // search found in 4000 noise slots, none came from a candidate above 6.
    double deep_osd_min_sync = 6.5;
    std::size_t deep_osd_order = 4;
    std::size_t deep_osd_crc_checks = 100;
    double deep_osd_min_decoded_snr_db = -20.5;
};

// A place in time and frequency that may hold an FT4 signal.
struct Ft4Candidate {
    double freq_hz = 0.0;  // tone 0
    // Index of the first sample of symbol 0.
    std::int64_t start = 0;
    double score = 0.0;
};

// Decodes one slot of 12000 Hz samples (sample 0 = slot start). Every
// accepted decode goes to `callback` first; returns the decodes sorted by
// ascending frequency; never writes the caller's samples. Runs on the calling
// thread; of the context it reads nothing yet (FT4 texts never resolve hashed
// calls, and FT4 keeps no history), so that both modes share one calling shape.
std::vector<DecodeResult> decode_ft4(std::span<const float> samples, const Ft4Params& params,
                                     const DecodeContext& context, const DecodeCallback& callback = {});

// Coarse search on a quarter-symbol spectrogram: the peaks of the
// synchronisation score in time and frequency together. Keeps its FFT plan and
// buffers, so one search object serves every pass of a decode; one thread
// at a time.
class Ft4CandidateSearch {
public:
    Ft4CandidateSearch();
    // At most max_candidates candidates in descending sync score.
    std::vector<Ft4Candidate> search(std::span<const float> samples, double f_min, double f_max,
                                     std::size_t max_candidates);

private:
    struct FftwFree {
        void operator()(fftw_complex* p) const { fftw_free(p); }
    };
    std::unique_ptr<fftw_complex[], FftwFree> in_;
    std::unique_ptr<fftw_complex[], FftwFree> out_;
    FftwPlan plan_;
};

// Ideal phase (radians) of each of the kFt4SpanSamples samples of an FT4
// transmission at 12000 Hz, phase 0 at the first sample.
std::vector<double> ft4_reference_wave(std::span<const std::uint8_t, 105> tones, double f0_hz);

// Removes a decoded signal (its aligned start and base frequency, its
// tones) from the decoder's working audio when that lowers the energy over
// the signal's span; otherwise leaves the audio unchanged. The start may be
// off by up to half a baseband sample (4 audio samples): the signal is
// fitted where it lies.
void subtract_ft4(std::span<float> samples, std::int64_t start, double f0_hz,
                  std::span<const std::uint8_t, 105> tones);

}  // namespace qv
