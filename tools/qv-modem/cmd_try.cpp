// qv-modem try: whether a message the decoder misses decodes at all where it
// stands. The slot's decodes within 60 Hz of the place given (the message
// itself left out) are subtracted in the decoder's order, as probe does; then
// the candidate decoder, at its deepest, is run on a grid of places around
// the given one: frequency +-1.5 Hz by 0.25 Hz, start +-120 samples by 12.
// With --hypotheses it is given the a-priori hypotheses of the calls the
// slot's decodes teach, as a candidate ranked early in its pass would be.
// A message found here but not in the slot was lost to the search or the
// ranking, not to the demodulation; one found nowhere, to the soft metrics,
// the decoders or what the subtraction left.
#include "commands.hpp"

#include "ft8/candidate_decode.hpp"
#include "ft8/correlation.hpp"
#include "qv/ap.hpp"
#include "qv/decode.hpp"
#include "qv/message.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qv::modem {
namespace {

constexpr double kRate = 12000.0;
constexpr std::size_t kShownDecodes = 4;

double dt_of(std::int64_t start) {
    return static_cast<double>(start - static_cast<std::int64_t>(kFt8SlotOffset)) / kRate - 0.5;
}

const char* route_of(const DecodeResult& r) {
    if (r.ap) return r.osd ? "hypothesis, ordered statistics" : "hypothesis";
    return r.osd ? "ordered statistics" : "belief propagation";
}

}  // namespace

int cmd_try(Args args) {
    const std::variant<PlaceArgs, int> parsed = parse_place_args("try", args, "--hypotheses");
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    const PlaceArgs& place = std::get<PlaceArgs>(parsed);
    const std::string& path = place.path;
    const bool with_hypotheses = place.flag;

    const auto slot = read_slot(path);
    if (const auto* error = std::get_if<std::string>(&slot))
        return fail("try", path + ": " + *error, kExitFailed);
    const std::vector<float>& samples = std::get<std::vector<float>>(slot);

    const std::vector<DecodeResult> decodes = decode_on_one_thread(samples);
    std::vector<float> buffer = working_buffer(samples);
    CallHashes hashes;
    bool in_slot = false;
    for (const DecodeResult& d : decodes) {
        unpack77(d.payload, hashes);
        in_slot |= d.payload == place.payload;
    }
    subtract_neighbours(buffer, decodes, place);

    const DecodeParams params;
    const RotationTable rotation = make_rotation_table();
    const std::vector<ApHypothesis> hypotheses =
        build_ap_hypotheses(hashes, params.my_call, params.ap_calls, params.ap_pairs);
    const PassContext context{buffer, params, rotation, with_hypotheses ? &hypotheses : nullptr};
    // About a megabyte: never on the stack.
    const auto scratch = std::make_unique<CandidateScratch>();
    // A sync above the ordered statistics' floor, as the place is given: a
    // candidate whose search score falls below it gets no ordered statistics
    // in the slot.
    const float sync = params.osd_min_sync + 1.0f;
    std::size_t places = 0, found = 0, others = 0;
    const std::int64_t start0 = start_of(place.dt_s);
    for (int df = -6; df <= 6; ++df)
        for (int ds = -10; ds <= 10; ++ds) {
            const double f = place.freq_hz + 0.25 * df;
            const std::int64_t start = start0 + 12 * ds;
            std::optional<SoftEntry> unused;
            scratch->forget_frames();
            const std::optional<DecodedCandidate> d =
                demod_decode(context, start, f, sync, true, *scratch, unused);
            ++places;
            if (!d) continue;
            if (d->result.payload != place.payload) {
                ++others;
                continue;
            }
            if (found++ < kShownDecodes)
                fmt::print("  decoded at {:.2f} Hz, dt {:.3f} s: {}, {} violated checks\n", f, dt_of(start),
                           route_of(d->result), d->result.unsatisfied_checks);
        }
    fmt::print("{} of {} places decode the message{}; {} decode another; decoded in the slot: {}\n", found,
               places, with_hypotheses ? " (with the hypotheses)" : "", others, in_slot ? "yes" : "no");
    return kExitOk;
}

}  // namespace qv::modem
