#pragma once
// The subcommands of qv-modem and the small helpers they share.
#include "qv/decode.hpp"
#include "qv/encode.hpp"
#include "qv/tone_correlation.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::modem {

// Arguments after the subcommand's name.
using Args = std::vector<std::string_view>;

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
// The message text does not pack.
inline constexpr int kExitPackError = 2;
inline constexpr int kExitFailed = 3;

int cmd_encode(Args args);
int cmd_synth(Args args);
int cmd_decode(Args args);
int cmd_probe(Args args);
int cmd_leftover(Args args);
int cmd_try(Args args);
int cmd_align(Args args);
int cmd_bp(Args args);
int cmd_drift(Args args);

// Options of the form "--name value" or "--flag", and the remaining words.
struct ParsedArgs {
    std::vector<std::pair<std::string_view, std::string_view>> options;
    std::vector<std::string_view> flags;
    std::vector<std::string_view> positional;
    // Set when an option that needs a value came last.
    std::optional<std::string> error;
};

// `valued` names the options that take a value; any other "--word" is a flag.
ParsedArgs parse_args(const Args& args, const std::vector<std::string_view>& valued);

// A finite decimal number taking the whole text, or none.
std::optional<double> parse_real(std::string_view text);
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// The words of a message given unquoted, joined by single spaces.
std::string join_words(const std::vector<std::string_view>& words);

using ToneSequence = std::variant<Ft8Tones, Ft4Tones>;

// Packs and encodes `text` for FT8 or FT4; when it does not pack, prints the
// PackError text to the error stream and returns none.
std::optional<ToneSequence> encode_message(const std::string& text, bool ft4);

// A payload as 20 hexadecimal digits, and back.
std::string payload_hex(const Payload77& payload);
std::optional<Payload77> parse_payload_hex(std::string_view text);

// A 16-bit or 32-bit float mono WAV, resampled to 12 kHz when it is not;
// the reason on failure.
std::variant<std::vector<float>, std::string> read_slot(const std::string& path);

// The slot's FT8 decodes with the default settings on one thread, so that
// the order of subtraction is the decoder's own.
std::vector<DecodeResult> decode_on_one_thread(const std::vector<float>& samples);

// The slot in the decoder's working buffer, padded as the decoder pads it.
std::vector<float> working_buffer(const std::vector<float>& samples);

// The working buffer's sample at which a signal of start offset `dt_s` begins.
std::int64_t start_of(double dt_s);

// Prints "qv-modem <command>: <text>" to the error stream and returns `code`.
int fail(std::string_view command, const std::string& text, int code);

// The arguments of the commands that look at one message at one place of a
// slot: FILE.wav FREQ_HZ DT_S and MESSAGE or --payload HEX, and at most the
// one flag `flag`.
struct PlaceArgs {
    std::string path;
    double freq_hz = 0.0;
    double dt_s = 0.0;
    Payload77 payload{};
    bool flag = false;
};

// The arguments, or the exit code once the fault is printed.
std::variant<PlaceArgs, int> parse_place_args(std::string_view command, const Args& args, std::string_view flag);

// Subtracts from the working buffer, in the decoder's order, the decodes
// within 60 Hz of the place other than its message, printing each.
void subtract_neighbours(std::vector<float>& buffer, const std::vector<DecodeResult>& decodes,
                         const PlaceArgs& place);

// The decoder's rotation table, made once, for tone_refs.
const RotationTable& rotation_table();

// The power of one symbol (1920 samples from `first`) against tone t of `refs`, as the decoder
// measures it.
double tone_power(std::span<const float> buffer, std::int64_t first, const ToneRefs& refs, std::size_t t);

}  // namespace qv::modem
