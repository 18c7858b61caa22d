// qv-modem probe: where a message the decoder misses stands in an FT8 slot.
// Near the place given (frequency, dt) it finds where the most symbols have
// the message's tone as their strongest, once in the slot as received and
// once in the residue left when the slot's decodes within 60 Hz of it are
// subtracted. For each it prints the tone matches per third of the frame, the
// noise the Costas blocks show against the frame's median noise (a neighbour
// or a subtraction's leftovers in the Costas symbols inflate the first), and
// whether a fresh decode of the residue finds the message. With --symbols,
// each symbol's power on the message's tone and on its strongest tone.
// A message with a hashed call is named by its payload (`decode --payload`
// of a slot where the call was heard).
#include "commands.hpp"

#include "qv/decode.hpp"
#include "qv/encode.hpp"
#include "qv/subtract.hpp"
#include "qv/wav.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace qv::modem {
namespace {

constexpr double kRate = 12000.0;

using Powers = std::array<std::array<double, 8>, kFt8Symbols>;

// Tone powers of the 79 symbols of a frame at (start, freq_hz).
Powers frame_powers(const std::vector<float>& buffer, std::int64_t start, double freq_hz) {
    const auto refs = std::make_unique<ToneRefs>();
    tone_refs(freq_hz, rotation_table(), *refs);
    std::array<std::array<std::complex<double>, 8>, kFt8Symbols> z;
    frame_correlations(buffer, start, *refs, z);
    Powers out{};
    for (std::size_t s = 0; s < kFt8Symbols; ++s)
        for (std::size_t t = 0; t < 8; ++t) out[s][t] = std::norm(z[s][t]);
    return out;
}

std::size_t strongest(const std::array<double, 8>& p) {
    return static_cast<std::size_t>(std::max_element(p.begin(), p.end()) - p.begin());
}

struct Place {
    std::int64_t start = 0;
    double freq_hz = 0.0;
    std::size_t matches = 0;
    Powers powers{};
};

// The place within 3 Hz and 40 ms of the given one with the most matches.
Place best_place(const std::vector<float>& buffer, std::int64_t start0, double freq0, const Ft8Tones& tones) {
    Place best;
    for (double f = freq0 - 3.0; f <= freq0 + 3.0 + 1e-9; f += 0.25)
        for (std::int64_t start = start0 - 480; start <= start0 + 480; start += 40) {
            const Powers powers = frame_powers(buffer, start, f);
            std::size_t matches = 0;
            for (std::size_t s = 0; s < 79; ++s) matches += strongest(powers[s]) == tones[s];
            if (matches > best.matches) best = {start, f, matches, powers};
        }
    return best;
}

void print_place(const char* label, const Place& place, const Ft8Tones& tones, bool symbols) {
    std::array<std::size_t, 3> thirds{};
    for (std::size_t s = 0; s < 79; ++s)
        thirds[std::min<std::size_t>(s / 27, 2)] += strongest(place.powers[s]) == tones[s];
    double costas_noise = 0.0;
    for (std::size_t block : kFt8CostasBlocks)
        for (std::size_t k = 0; k < 7; ++k) {
            double others = 0.0;
            for (std::size_t t = 0; t < 8; ++t)
                if (t != kFt8Costas[k]) others += place.powers[block + k][t];
            costas_noise += others / 7.0 / 21.0;
        }
    std::vector<double> off;
    for (std::size_t s = 0; s < 79; ++s)
        for (std::size_t t = 0; t < 8; ++t)
            if (t != strongest(place.powers[s])) off.push_back(place.powers[s][t]);
    std::nth_element(off.begin(), off.begin() + static_cast<std::ptrdiff_t>(off.size() / 2), off.end());
    const double median_noise = off[off.size() / 2] / std::numbers::ln2;
    fmt::print(
        "{}: {:.2f} Hz, dt {:.3f} s: {} of 79 symbols match ({} + {} + {} by thirds); "
        "Costas noise {:.1f} times the frame's median noise\n",
        label, place.freq_hz,
        (static_cast<double>(place.start - static_cast<std::int64_t>(kFt8SlotOffset))) / kRate - 0.5,
        place.matches, thirds[0], thirds[1], thirds[2], costas_noise / median_noise);
    if (!symbols) return;
    for (std::size_t s = 0; s < 79; ++s) {
        const std::size_t top = strongest(place.powers[s]);
        fmt::print("  {:2} tone {} strongest {}  power/noise {:7.1f} {:7.1f}{}\n", s, tones[s], top,
                   place.powers[s][tones[s]] / median_noise, place.powers[s][top] / median_noise,
                   top == tones[s] ? "" : "  x");
    }
}

// Whether a fresh decode of the working buffer's slot finds the payload.
bool decodes_payload(const std::vector<float>& buffer, std::size_t samples, const Payload77& payload) {
    const std::vector<float> slot(buffer.begin() + static_cast<std::ptrdiff_t>(kFt8SlotOffset),
                                  buffer.begin() + static_cast<std::ptrdiff_t>(kFt8SlotOffset + samples));
    const std::vector<DecodeResult> again = decode_on_one_thread(slot);
    return std::any_of(again.begin(), again.end(),
                       [&](const DecodeResult& d) { return d.payload == payload; });
}

}  // namespace

int cmd_probe(Args args) {
    const std::variant<PlaceArgs, int> parsed = parse_place_args("probe", args, "--symbols");
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    const PlaceArgs& place = std::get<PlaceArgs>(parsed);
    const std::string& path = place.path;
    const bool symbols = place.flag;
    const Ft8Tones tones = encode_ft8(place.payload);

    const auto slot = read_slot(path);
    if (const auto* error = std::get_if<std::string>(&slot)) return fail("probe", path + ": " + *error, kExitFailed);
    const std::vector<float>& samples = std::get<std::vector<float>>(slot);

    // The decoder's own view: its decodes and its working buffer's geometry.
    const std::vector<DecodeResult> decodes = decode_on_one_thread(samples);
    std::vector<float> buffer = working_buffer(samples);

    print_place("as received", best_place(buffer, start_of(place.dt_s), place.freq_hz, tones), tones, symbols);
    bool found = false;
    for (const DecodeResult& d : decodes) {
        found |= d.payload == place.payload;
        if (std::abs(d.freq_hz - place.freq_hz) > 60.0) continue;
        const Ft8Tones neighbour = encode_ft8(d.payload);
        const SignalFit fit = subtract_ft8(buffer, start_of(d.dt_s), d.freq_hz, neighbour);
        const bool subtracted = apply_ft8_subtraction(buffer, fit);
        fmt::print("  {}: {} at {:.1f} Hz, dt {:.2f} s, {} dB{}\n",
                   subtracted ? "subtracted" : "not subtracted", d.message, d.freq_hz, d.dt_s, d.snr_db,
                   d.osd ? " (ordered statistics)" : "");
    }
    print_place("residue", best_place(buffer, start_of(place.dt_s), place.freq_hz, tones), tones, symbols);
    fmt::print("decoded in the slot: {}; in a fresh decode of the residue: {}\n", found ? "yes" : "no",
               decodes_payload(buffer, samples.size(), place.payload) ? "yes" : "no");
    return kExitOk;
}

}  // namespace qv::modem
