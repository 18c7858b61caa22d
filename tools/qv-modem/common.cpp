/*
 * Gives the qv-modem subcommands their shared steps: reading recordings, parsing command words,
 * and locating and removing known signals. parse_args sorts the words, and parse_place_args builds
 * on it to return either a complete PlaceArgs or the exit code of an error already printed.
 * working_buffer copies samples in behind a zeroed lead, and start_of gives a signal's first
 * sample in that same buffer, so both must use the same offset. subtract_neighbours relies on this
 * and changes the buffer in place.
 */
#include "commands.hpp"

#include "qv/encode.hpp"
#include "qv/message.hpp"
#include "qv/subtract.hpp"
#include "qv/synth.hpp"
#include "qv/waterfall.hpp"
#include "qv/wav.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qv::modem {
namespace {

// nullopt means the file could not be opened; an empty file gives an empty vector, left for the
// WAV parser to judge.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// 32-bit float mono samples, resampled to 12 kHz; the reason on failure.
std::variant<std::vector<float>, std::string> read_float_wav(const WavChunks& chunks) {
    if (chunks.format.channels != 1) return std::string("only mono files are supported");
    // The division drops up to three trailing bytes, so the copy below never reads past the end of
    // the chunk.
    std::vector<float> samples(chunks.data.size() / 4);
    // An empty data chunk has no bytes to copy (and memcpy no null pointers).
    if (!samples.empty()) std::memcpy(samples.data(), chunks.data.data(), samples.size() * 4);
    if (chunks.format.sample_rate == 12000) return samples;
    if (!is_supported_sample_rate(chunks.format.sample_rate))
        return "unsupported sample rate " + std::to_string(chunks.format.sample_rate) + " Hz";
    return Resampler(chunks.format.sample_rate).process(samples);
}

}  // namespace

std::variant<std::vector<float>, std::string> read_slot(const std::string& path) {
    const std::optional<std::vector<std::uint8_t>> bytes = read_file(path);
    if (!bytes) return std::string("cannot read the file");
    const auto walked = walk_wav_chunks(*bytes);
    if (const auto* chunks = std::get_if<WavChunks>(&walked);
        chunks != nullptr && chunks->format.bits_per_sample == 32 &&
        (chunks->format.format_code == 3 || chunks->format.format_code == 0xFFFE))
        return read_float_wav(*chunks);
    // Other formats land here, and so does a file whose chunk walk failed, so the error text the
    // caller sees then comes from decode_wav_12k.
    Wav12kResult result = decode_wav_12k(*bytes);
    if (auto* error = std::get_if<std::string>(&result)) return std::move(*error);
    return std::get<std::vector<float>>(std::move(result));
}

// The hash table is created anew for each call, so no callsign learned from one slot can affect
// the decodes of the next.
std::vector<DecodeResult> decode_on_one_thread(const std::vector<float>& samples) {
    DecodeParams params;
    params.threads = 1;
    CallHashes hashes;
    return decode_ft8(samples, params, DecodeContext{nullptr, {}, {}, &hashes});
}

ParsedArgs parse_args(const Args& args, const std::vector<std::string_view>& valued) {
    ParsedArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        // Only a double dash marks an option, so a negative number such as -0.3 stays positional
        // and can be given as DT_S.
        if (!word.starts_with("--")) {
            parsed.positional.push_back(word);
        } else if (std::find(valued.begin(), valued.end(), word) == valued.end()) {
            parsed.flags.push_back(word);
        } else if (i + 1 < args.size()) {
            // The next word is taken as the value whatever it looks like, even if it starts with
            // two dashes, and the extra increment keeps it from being parsed again.
            parsed.options.emplace_back(word, args[++i]);
        } else {
            parsed.error = std::string(word) + " needs a value";
        }
    }
    return parsed;
}

std::optional<double> parse_real(std::string_view text) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12x" fails. from_chars also reads "inf" and "nan", which
    // the isfinite test turns away.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A minus sign is no match for an unsigned type and a value over 64 bits sets ec, so "-1" and
    // overflow both give nullopt instead of wrapping.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string join_words(const std::vector<std::string_view>& words) {
    std::string text;
    for (std::string_view w : words) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    return text;
}

// On failure the packer's reason has already gone to stderr, so a caller only has to choose its
// exit code.
std::optional<ToneSequence> encode_message(const std::string& text, bool ft4) {
    const auto packed = pack77(text);
    if (!packed) {
        std::fprintf(stderr, "%s\n", packed.error().text().c_str());
        return std::nullopt;
    }
    if (ft4) return ToneSequence(encode_ft4(*packed));
    return ToneSequence(encode_ft8(*packed));
}

std::string payload_hex(const Payload77& payload) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : payload) {
        // High half first, so 0xa3 becomes "a3"; parse_payload_hex reads the pairs back in the
        // same order.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xf];
    }
    return text;
}

std::optional<Payload77> parse_payload_hex(std::string_view text) {
    Payload77 payload{};
    if (text.size() != 2 * payload.size()) return std::nullopt;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        const auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, payload[i], 16);
        // The end check is needed beside ec: for the pair "4g", from_chars reads the 4 and reports
        // success, but stops one character early.
        if (ec != std::errc() || end != text.data() + 2 * i + 2) return std::nullopt;
    }
    return payload;
}

// The zeros before and after the slot leave room for signals that begin before the recording or
// run past it. A short recording is filled up to a full slot, and a longer one is kept whole.
std::vector<float> working_buffer(const std::vector<float>& samples) {
    std::vector<float> buffer(std::max(samples.size(), kFt8SlotSamples) + kFt8SlotOffset + kFt8SlotTail, 0.0f);
    std::copy(samples.begin(), samples.end(), buffer.begin() + static_cast<std::ptrdiff_t>(kFt8SlotOffset));
    return buffer;
}

// dt counts from 0.5 s into the slot: dt 0.2 gives 0.7 x 12000 = 8400 samples plus the offset, and
// dt -1.0 gives -6000 plus the offset. The result is signed for such early starts.
std::int64_t start_of(double dt_s) {
    return static_cast<std::int64_t>(std::llround((dt_s + 0.5) * 12000.0)) +
           static_cast<std::int64_t>(kFt8SlotOffset);
}

// Each fit sees the buffer as the earlier subtractions left it, so the order of the decodes
// matters.
void subtract_neighbours(std::vector<float>& buffer, const std::vector<DecodeResult>& decodes,
                         const PlaceArgs& place) {
    for (const DecodeResult& d : decodes) {
        // The signal under study must stay in the buffer, so any decode with its payload is passed
        // over. A neighbour exactly 60 Hz away is still subtracted.
        if (d.payload == place.payload || std::abs(d.freq_hz - place.freq_hz) > 60.0) continue;
        const SignalFit fit = subtract_ft8(buffer, start_of(d.dt_s), d.freq_hz, encode_ft8(d.payload));
        const bool subtracted = apply_ft8_subtraction(buffer, fit);
        fmt::print("  {}: {} at {:.1f} Hz, dt {:.2f} s, {} dB\n",
                   subtracted ? "subtracted" : "not subtracted", d.message, d.freq_hz, d.dt_s, d.snr_db);
    }
}

// Returns the code it was given, so a caller can print and leave in one statement. The explicit
// length is needed because a string_view need not end in a null character.
int fail(std::string_view command, const std::string& text, int code) {
    std::fprintf(stderr, "qv-modem %.*s: %s\n", static_cast<int>(command.size()), command.data(),
                 text.c_str());
    return code;
}

std::variant<PlaceArgs, int> parse_place_args(std::string_view command, const Args& args, std::string_view flag) {
    const ParsedArgs parsed = parse_args(args, {"--payload"});
    if (parsed.error) return fail(command, *parsed.error, kExitUsage);
    PlaceArgs out;
    for (std::string_view given : parsed.flags) {
        if (given != flag) return fail(command, "unknown option " + std::string(given), kExitUsage);
        out.flag = true;
    }
    // parse_args was told of one valued option, so every entry in options is a --payload. Each one
    // must parse, and the last one counts.
    std::optional<Payload77> payload;
    for (const auto& [name, value] : parsed.options) {
        payload = parse_payload_hex(value);
        if (!payload) return fail(command, "--payload needs 20 hexadecimal digits", kExitUsage);
    }
    // With a payload three positional words are enough; otherwise at least one word of message
    // must follow DT_S.
    if (parsed.positional.size() < (payload ? 3u : 4u))
        return fail(command, "needs FILE.wav FREQ_HZ DT_S and MESSAGE or --payload HEX", kExitUsage);
    out.path = std::string(parsed.positional[0]);
    const std::optional<double> freq = parse_real(parsed.positional[1]);
    const std::optional<double> dt = parse_real(parsed.positional[2]);
    if (!freq || !dt) return fail(command, "FREQ_HZ and DT_S must be numbers", kExitUsage);
    out.freq_hz = *freq;
    out.dt_s = *dt;
    // A payload names a message whose text holds a call known only by its
    // hash, as printed by `decode --payload` of a slot that heard the call.
    if (!payload) {
        // An unquoted message arrives as several words: in "a.wav 1500 0.2 CQ K1ABC FN42" the last
        // three are joined with single spaces before packing.
        const std::string text =
            join_words(std::vector<std::string_view>(parsed.positional.begin() + 3, parsed.positional.end()));
        const auto packed = pack77(text);
        if (!packed) {
            fmt::print(stderr, "{}\n", packed.error().text());
            return kExitPackError;
        }
        payload = *packed;
    }
    out.payload = *payload;
    return out;
}

const RotationTable& rotation_table() {
    // Built on the first call and then shared; C++ makes this initialisation run once even if
    // several threads arrive together.
    static const RotationTable table = make_rotation_table();
    return table;
}

// std::norm is the squared magnitude, so the result is a power and needs no further squaring.
double tone_power(std::span<const float> buffer, std::int64_t first, const ToneRefs& refs, std::size_t t) {
    return std::norm(tone_correlate(buffer, first, refs.re[t].data(), refs.im[t].data()));
}

}  // namespace qv::modem
