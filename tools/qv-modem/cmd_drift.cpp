// qv-modem drift: whether a message's time or frequency moves within its
// frame. The slot's decodes within 60 Hz of the place given (the message
// itself left out) are subtracted, as try does. On a grid of fixed places
// within 3 Hz and 40 ms of the given one it finds, for the whole frame and
// for parts of it (the thirds, the three Costas blocks and, with
// --segments, runs of 10 symbols), the place where the message's tones take
// the largest share of their symbols' power. A signal that drifts shows a
// trend across the parts; a steady one the same place everywhere, within the
// scatter that noise gives (a strong signal shows that scatter's floor).
// Then, about the whole frame's place, it fits a straight-line drift over
// the frame in start (+-40 ms) and frequency (+-3 Hz) and prints the share
// and matching tones of the best drift beside those of no drift: a gain no
// larger than a steady signal's is noise fitted, not drift.
#include "commands.hpp"

#include "qv/decode.hpp"
#include "qv/encode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qv::modem {
namespace {

constexpr double kRate = 12000.0;
constexpr std::size_t kSymbols = kFt8Symbols;
// The symbol about which a drift turns: the middle of the frame.
constexpr double kMiddle = 39.0;

using Powers = std::array<std::array<double, 8>, kSymbols>;

// A place that may move through the frame: symbol s starts at
// start + 1920 s + time_drift (s - 39) / 78 and sits at
// freq_hz + freq_drift (s - 39) / 78.
struct Track {
    std::int64_t start = 0;
    double freq_hz = 0.0;
    double time_drift = 0.0;
    double freq_drift = 0.0;
};

Powers track_powers(const std::vector<float>& buffer, const Track& track) {
    Powers out{};
    // A track without frequency drift keeps one set of references for all its symbols.
    const auto refs = std::make_unique<ToneRefs>();
    double refs_hz = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t s = 0; s < kSymbols; ++s) {
        const double along = (static_cast<double>(s) - kMiddle) / (kSymbols - 1);
        const std::int64_t first = track.start + static_cast<std::int64_t>(s * kFt8SymbolSamples) +
                                   static_cast<std::int64_t>(std::lround(track.time_drift * along));
        const double freq = track.freq_hz + track.freq_drift * along;
        if (freq != refs_hz) {
            tone_refs(freq, rotation_table(), *refs);
            refs_hz = freq;
        }
        for (std::size_t t = 0; t < 8; ++t) out[s][t] = tone_power(buffer, first, *refs, t);
    }
    return out;
}

bool matches(const std::array<double, 8>& p, std::uint8_t tone) {
    return std::max_element(p.begin(), p.end()) - p.begin() == tone;
}

struct Score {
    double share = -1.0;
    std::size_t matches = 0;
};

// The message's tones' share of their symbols' power over symbols first-last,
// and how many of those symbols have the message's tone strongest.
Score score_of(const Powers& powers, const Ft8Tones& tones, std::size_t first, std::size_t last) {
    Score score{0.0, 0};
    for (std::size_t s = first; s <= last; ++s) {
        double total = 0.0;
        for (const double p : powers[s]) total += p;
        score.share += powers[s][tones[s]] / std::max(total, 1e-30);
        score.matches += matches(powers[s], tones[s]);
    }
    return score;
}

struct Range {
    std::size_t first, last;
};

struct BestPlace {
    Score score;
    Track track;
};

}  // namespace

int cmd_drift(Args args) {
    const std::variant<PlaceArgs, int> parsed = parse_place_args("drift", args, "--segments");
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    const PlaceArgs& place = std::get<PlaceArgs>(parsed);
    const Ft8Tones tones = encode_ft8(place.payload);

    const auto slot = read_slot(place.path);
    if (const auto* error = std::get_if<std::string>(&slot))
        return fail("drift", place.path + ": " + *error, kExitFailed);
    const std::vector<float>& samples = std::get<std::vector<float>>(slot);
    const std::vector<DecodeResult> decodes = decode_on_one_thread(samples);
    std::vector<float> buffer = working_buffer(samples);
    subtract_neighbours(buffer, decodes, place);

    std::vector<Range> ranges = {{0, 78}, {0, 26}, {27, 52}, {53, 78}, {0, 6}, {36, 42}, {72, 78}};
    if (place.flag)
        for (std::size_t s = 0; s < kSymbols; s += 10)
            ranges.push_back({s, std::min<std::size_t>(s + 9, 78)});
    std::vector<BestPlace> best(ranges.size());
    const std::int64_t start0 = start_of(place.dt_s);
    for (int df = -24; df <= 24; ++df)
        for (std::int64_t ds = -480; ds <= 480; ds += 20) {
            const Track track{start0 + ds, place.freq_hz + 0.125 * df, 0.0, 0.0};
            const Powers powers = track_powers(buffer, track);
            for (std::size_t r = 0; r < ranges.size(); ++r) {
                const Score score = score_of(powers, tones, ranges[r].first, ranges[r].last);
                if (score.share > best[r].score.share) best[r] = {score, track};
            }
        }
    const Track& whole = best[0].track;
    fmt::print("whole frame at {:.3f} Hz, dt {:.4f} s; each part's own best place against it:\n",
               whole.freq_hz,
               static_cast<double>(whole.start - static_cast<std::int64_t>(kFt8SlotOffset)) / kRate - 0.5);
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const BestPlace& b = best[r];
        fmt::print("  symbols {:2}-{:2}: {:+5} samples, {:+6.3f} Hz; share {:5.2f} of {:2}, {:2} match\n",
                   ranges[r].first, ranges[r].last, b.track.start - whole.start,
                   b.track.freq_hz - whole.freq_hz, b.score.share, ranges[r].last - ranges[r].first + 1,
                   b.score.matches);
    }

    BestPlace steady{score_of(track_powers(buffer, whole), tones, 0, 78), whole};
    BestPlace drifting = steady;
    for (int fd = -12; fd <= 12; ++fd)
        for (int td = -12; td <= 12; ++td) {
            const Track track{whole.start, whole.freq_hz, 40.0 * td, 0.25 * fd};
            const Score score = score_of(track_powers(buffer, track), tones, 0, 78);
            if (score.share > drifting.score.share) drifting = {score, track};
        }
    fmt::print(
        "no drift: share {:.2f}, {} match; best drift {:+.0f} samples and {:+.2f} Hz over the frame: "
        "share {:.2f}, {} match\n",
        steady.score.share, steady.score.matches, drifting.track.time_drift, drifting.track.freq_drift,
        drifting.score.share, drifting.score.matches);
    return kExitOk;
}

}  // namespace qv::modem
