// qv-modem align: how the alignment sees a message the decoder misses. The
// slot's decodes within 60 Hz of the place given (the message itself left
// out) are subtracted in the decoder's order, as try does. FREQ_HZ DT_S is a
// candidate's coarse place (as the candidate statistics print it); every
// place of its 7 x 7 alignment grid (0.75 Hz by 80 samples), or with --fine
// of a grid of 0.125 Hz by 12 samples around it, is printed with its Costas
// and full alignment scores, how many symbols' strongest tone is the
// message's, how many bits of the plain soft set are wrong among the 91 most
// reliable and in all (and of the square-law sets, as received and without
// the tones' shared part, as most reliable/all), and whether the candidate
// decoder, at its deepest and with the hypotheses, decodes the message
// there. Last, the alignment search itself is run on the candidate as if it
// ranked first in its pass.
// A message whose fewest wrong bits lie away from the best scores was lost
// to the alignment's scores; one whose best-scored places hold as few wrong
// bits as any, to the soft metrics or the decoders.
#include "commands.hpp"

#include "ft8/candidate_decode.hpp"
#include "ft8/correlation.hpp"
#include "ft8/frame.hpp"
#include "qv/ap.hpp"
#include "qv/decode.hpp"
#include "qv/encode.hpp"
#include "qv/message.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace qv::modem {
namespace {

struct BitErrors {
    int most_reliable = 0;
    int all = 0;
};

// A soft set's wrong hard decisions against the true codeword.
BitErrors bit_errors(const SoftBits& bits, const Codeword174& codeword) {
    std::array<std::size_t, 174> order;
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return std::abs(bits[a]) > std::abs(bits[b]); });
    BitErrors errors;
    for (std::size_t r = 0; r < order.size(); ++r) {
        const std::size_t i = order[r];
        const bool wrong = (bits[i] > 0.0f) != (codeword[i] != 0);
        errors.all += wrong;
        if (r < 91) errors.most_reliable += wrong;
    }
    return errors;
}

// The plain soft set's wrong hard decisions, or none when the frame has no
// signal estimate; with those of the square-law set, as received and
// without the tones' shared part, which stand in for the plain one where
// the noise differs between symbols and tones or that part buries the
// signal.
std::string wrong_bits(const SymbolSpectra& spectra, const DecodeParams& params, const Codeword174& codeword) {
    const std::optional<SignalEstimate> estimate = estimate_signal(spectra);
    if (!estimate) return "no signal estimate";
    const BitErrors plain =
        bit_errors(soft_bits(spectra, estimate->amplitude, estimate->sigma2, params.metric_scale, 0.0), codeword);
    const BitErrors square_law = bit_errors(square_law_soft_bits(spectra, params.metric_scale), codeword);
    std::string text = fmt::format("{} of the 91 most reliable bits wrong, {} in all; square-law {}/{}",
                                   plain.most_reliable, plain.all, square_law.most_reliable, square_law.all);
    SymbolSpectra unshared;
    for (const bool along : {false, true}) {
        remove_shared_part(spectra, along, unshared);
        const BitErrors e = bit_errors(square_law_soft_bits(unshared, params.metric_scale), codeword);
        text += fmt::format("; unshared{} {}/{}", along ? " along" : "", e.most_reliable, e.all);
    }
    return text;
}

}  // namespace

int cmd_align(Args args) {
    const std::variant<PlaceArgs, int> parsed = parse_place_args("align", args, "--fine");
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    const PlaceArgs& place = std::get<PlaceArgs>(parsed);
    const bool fine = place.flag;

    const auto slot = read_slot(place.path);
    if (const auto* error = std::get_if<std::string>(&slot))
        return fail("align", place.path + ": " + *error, kExitFailed);
    const std::vector<float>& samples = std::get<std::vector<float>>(slot);

    const std::vector<DecodeResult> decodes = decode_on_one_thread(samples);
    std::vector<float> buffer = working_buffer(samples);
    CallHashes hashes;
    for (const DecodeResult& d : decodes) unpack77(d.payload, hashes);
    subtract_neighbours(buffer, decodes, place);

    const Ft8Tones tones = encode_ft8(place.payload);
    const Codeword174 codeword = encode_codeword(place.payload);
    const DecodeParams params;
    const RotationTable rotation = make_rotation_table();
    const std::vector<ApHypothesis> hypotheses =
        build_ap_hypotheses(hashes, params.my_call, params.ap_calls, params.ap_pairs);
    const PassContext context{buffer, params, rotation, &hypotheses};
    // About a megabyte each: never on the stack.
    const auto scratch = std::make_unique<CandidateScratch>();
    const auto refs = std::make_unique<ToneRefs>();
    const auto spectra = std::make_unique<SymbolSpectra>();
    // A sync above the ordered statistics' floor, as try gives it.
    const float sync = params.osd_min_sync + 1.0f;

    const std::int64_t start0 = start_of(place.dt_s);
    const int freq_steps = fine ? 12 : 3, time_steps = fine ? 20 : 3;
    const double freq_step = fine ? 0.125 : 0.75;
    const std::int64_t time_step = fine ? 12 : 80;
    for (int c = -freq_steps; c <= freq_steps; ++c) {
        const double f = place.freq_hz + freq_step * c;
        tone_refs(f, rotation, *refs);
        for (int d = -time_steps; d <= time_steps; ++d) {
            const std::int64_t start = start0 + time_step * d;
            const double costas = costas_score(buffer, start, *refs);
            const double full = full_alignment_score(buffer, start, *refs, *spectra);
            const std::array<std::uint8_t, 79> strongest = strongest_tones(*spectra);
            const auto matches = std::inner_product(strongest.begin(), strongest.end(), tones.begin(), 0,
                                                    std::plus<>(), std::equal_to<>());
            std::optional<SoftEntry> unused;
            scratch->forget_frames();
            const std::optional<DecodedCandidate> decoded =
                demod_decode(context, start, f, sync, true, *scratch, unused);
            fmt::print("{:.3f} Hz start {}: Costas {:.4g} full {:.4g}, {} symbols match, {}{}\n", f, start,
                       costas, full, matches,
                       wrong_bits(*spectra, params, codeword),
                       !decoded                                   ? ""
                       : decoded->result.payload == place.payload ? "; decodes"
                                                                  : "; decodes another");
        }
    }

    SyncCandidate candidate;
    candidate.bin = static_cast<std::uint64_t>(std::max(0.0, std::round(place.freq_hz / kBinHz)));
    candidate.time_step = static_cast<std::uint64_t>(std::max<std::int64_t>(0, start0) / kStepSamples);
    candidate.score = sync;
    scratch->forget_frames();
    const std::optional<DecodedCandidate> found =
        decode_candidate(context, candidate, 0, true, true, *scratch);
    fmt::print(
        "the candidate at {:.3f} Hz, start {}, aligned as the first of its pass with the hypotheses: {}\n",
        static_cast<double>(candidate.bin) * kBinHz,
        candidate.time_step * kStepSamples,
        !found                                   ? "no decode"
        : found->result.payload == place.payload ? "decodes"
                                                 : "decodes " + found->result.message);
    return kExitOk;
}

}  // namespace qv::modem
