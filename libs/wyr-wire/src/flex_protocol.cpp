/*
 * Follows a FlexRadio's line-based text protocol and keeps what the radio reports. FlexLineReader
 * cuts the stream into lines, and FlexRadioState::take_line sorts them by their first character
 * into version, handle, command replies and status. A command is written by flex_command_line
 * under a sequence number. That number must be given to expect_reply before the reply line is
 * taken in, or the reply is dropped; take_reply then hands it over once. Slice and interlock
 * status lines update the state that transmitting and flex_diagnostics read.
 */
#include "wyr/wire/flex_protocol.hpp"

#include "wyr/utf8.hpp"
#include "wyr/wire/ascii_text.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace wyr::wire {

namespace {

constexpr std::size_t kMaxLine = 64 * 1024;
constexpr std::size_t kRecentMessages = 80;
constexpr std::size_t kRecentMessageLength = 300;

// MHz as the radio writes it, to Hz: negative or not-a-number gives 0, too large the largest.
std::optional<std::uint64_t> parse_mhz(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    double mhz = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mhz);
    if (text.empty() || end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        return text.starts_with('-') ? 0 : std::numeric_limits<std::uint64_t>::max();
    }
    if (error != std::errc()) return std::nullopt;
    // Rounded because the product can fall just below the whole number, and a plain cast would
    // then lose 1 Hz.
    const double hz = std::round(mhz * 1e6);
    // Written this way round so that not-a-number is caught along with zero and negative values.
    if (!(hz > 0)) return 0;
    // This is 2^64, the first value that no longer fits; converting it or anything larger would be
    // undefined.
    if (hz >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(hz);
}

}  // namespace

void FlexRadioState::take_line(std::string_view line) {
    if (line.empty()) return;
    const std::string_view rest = line.substr(1);
    switch (line.front()) {
        case 'V':
            version_ = rest;
            break;
        case 'H':
            handle_ = rest;
            break;
        case 'R':
            take_reply_line(rest);
            break;
        case 'S':
            // The handle before the first "|" is not looked at.
            if (auto bar = rest.find('|'); bar != std::string_view::npos) take_status(rest.substr(bar + 1));
            break;
        default:
            // The radio's messages ("M…") and anything else.
            break;
    }
}

// R{sequence}|{hexadecimal code}|{message}
void FlexRadioState::take_reply_line(std::string_view rest) {
    const auto first_bar = rest.find('|');
    auto sequence = parse_unsigned<std::uint32_t>(rest.substr(0, first_bar));
    // Replies that nobody waits for are dropped, so replies_ does not grow with them.
    if (!sequence || !awaited_.contains(*sequence)) return;
    FlexReply reply;
    if (first_bar != std::string_view::npos) {
        const std::string_view after = rest.substr(first_bar + 1);
        const auto second_bar = after.find('|');
        // A missing or unreadable code leaves reply.code empty, but the reply is still stored. The
        // waiting caller gets an answer, which flex_reply_error reports as unreadable.
        reply.code = parse_unsigned<std::uint32_t>(trim_ascii(after.substr(0, second_bar)), 16);
        // Only the first two bars separate fields; any later ones belong to the message.
        if (second_bar != std::string_view::npos) reply.message = after.substr(second_bar + 1);
    }
    replies_[*sequence] = std::move(reply);
}

void FlexRadioState::take_status(std::string_view status) {
    if (status.starts_with("slice ") || status.starts_with("interlock ")) {
        // Once 80 messages are kept, the oldest makes room for the new one.
        if (recent_messages_.size() >= kRecentMessages) recent_messages_.pop_front();
        recent_messages_.emplace_back(wyr::first_utf8_chars(trim_ascii(status), kRecentMessageLength));
    }
    status = trim_ascii(status);
    if (status.starts_with("slice ")) {
        const std::string_view after = status.substr(6);
        const auto space = after.find(' ');
        auto number = parse_unsigned<std::uint8_t>(trim_ascii(after.substr(0, space)));
        if (!number) return;
        // "slice 0 RF_frequency=14.074000 mode=DIGU tx=1" gives number 0 and three keys. A status
        // may carry just a few keys, and those it leaves out keep their earlier values in the
        // slice.
        const auto keys = parse_key_values(space == std::string_view::npos ? "" : after.substr(space + 1));
        // A slice that is no longer in use is removed, so slices_ holds just the ones in use. Any
        // other status with a readable number adds the slice if it is new.
        if (auto in_use = keys.find("in_use"); in_use != keys.end() && in_use->second == "0") {
            slices_.erase(*number);
            return;
        }
        FlexSlice& slice = slices_[*number];
        slice.number = *number;
        slice.in_use = true;
        if (auto frequency = keys.find("RF_frequency"); frequency != keys.end()) {
            // An unreadable frequency leaves the last known one in place.
            if (auto hz = parse_mhz(frequency->second)) slice.freq_hz = *hz;
        }
        if (auto mode = keys.find("mode"); mode != keys.end()) slice.mode = flex_mode_name(mode->second);
        if (auto tx = keys.find("tx"); tx != keys.end()) slice.tx = tx->second == "1";
    } else if (status.starts_with("interlock ")) {
        const auto keys = parse_key_values(status.substr(10));
        if (auto state = keys.find("state"); state != keys.end()) interlock_state_ = state->second;
    }
}

// Goes before the reply line reaches take_line, because take_reply_line stores a reply only for a
// number in awaited_.
void FlexRadioState::expect_reply(std::uint32_t sequence) {
    awaited_.insert(sequence);
}

std::optional<FlexReply> FlexRadioState::take_reply(std::uint32_t sequence) {
    // None means the reply has not come yet, and the number stays awaited so the caller can ask
    // again.
    auto found = replies_.find(sequence);
    if (found == replies_.end()) return std::nullopt;
    FlexReply reply = std::move(found->second);
    replies_.erase(found);
    awaited_.erase(sequence);
    return reply;
}

// For a caller that gives up waiting: a reply that comes later is then ignored instead of staying
// in replies_.
void FlexRadioState::forget_reply(std::uint32_t sequence) {
    replies_.erase(sequence);
    awaited_.erase(sequence);
}

// Compares without regard to ASCII case, and the whole word must match.
bool FlexRadioState::transmitting() const {
    constexpr std::string_view kTransmitting = "transmitting";
    if (interlock_state_.size() != kTransmitting.size()) return false;
    for (std::size_t i = 0; i < kTransmitting.size(); ++i) {
        // std::tolower is undefined for negative values, hence the cast to unsigned char.
        if (std::tolower(static_cast<unsigned char>(interlock_state_[i])) != kTransmitting[i]) return false;
    }
    return true;
}

FlexLineReader::FlexLineReader(ByteStream& stream) : reader_(stream, kMaxLine) {}

std::variant<std::string, StreamFailure> FlexLineReader::next_line(std::chrono::milliseconds timeout) {
    auto got = reader_.read_until("\n", timeout);
    if (auto* failure = std::get_if<StreamFailure>(&got)) return *failure;
    std::string line = std::get<std::string>(std::move(got));
    // The line has already left the reader's buffer, so the next call continues with the line
    // after it.
    if (!wyr::is_valid_utf8(line))
        return StreamFailure{StreamFailure::Kind::error, "the radio sent a line that is not UTF-8"};
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

std::map<std::string, std::string> parse_key_values(std::string_view text) {
    std::map<std::string, std::string> keys;
    while (!text.empty()) {
        while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
        std::size_t end = 0;
        while (end < text.size() && !is_ascii_space(text[end])) ++end;
        const std::string_view piece = text.substr(0, end);
        text.remove_prefix(end);
        // Splits at the first "=", so a value may contain more of them. Words without one are
        // skipped, and a repeated key keeps its last value: "a=1 b a=2" gives a=2.
        if (auto equals = piece.find('='); equals != std::string_view::npos) {
            keys[std::string(piece.substr(0, equals))] = piece.substr(equals + 1);
        }
    }
    return keys;
}

// Upper-cases the name and gives the two digital modes their DATA names: "digu" becomes "DATA-U".
std::string flex_mode_name(std::string_view mode) {
    std::string name(mode);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "DIGU") return "DATA-U";
    if (name == "DIGL") return "DATA-L";
    return name;
}

// Sequence 12 gives "C12|", the command and a newline. The command goes in unchanged, so it must
// not contain a newline itself.
std::string flex_command_line(std::uint32_t sequence, std::string_view command) {
    return "C" + std::to_string(sequence) + "|" + std::string(command) + "\n";
}

// None means the radio accepted the command, which is code 0. Otherwise the radio's own message is
// preferred, and the code is shown when there is none.
std::optional<std::string> flex_reply_error(std::string_view command, const FlexReply& reply) {
    const std::string quoted = "'" + std::string(command) + "'";
    if (!reply.code) return "the FlexRadio sent an unreadable reply to " + quoted;
    if (*reply.code == 0) return std::nullopt;
    if (!reply.message.empty()) return "the FlexRadio refused " + quoted + ": " + reply.message;
    // Eight hexadecimal digits and the terminating zero.
    char code[9];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(*reply.code));
    return "the FlexRadio refused " + quoted + " (code " + std::string(code) + ")";
}

std::string flex_mhz(std::uint64_t hz) {
    // For 14074000 Hz the remainder is 74000, five digits, so one zero is put in front and the
    // result is "14.074000". Working in integers keeps every Hz exact.
    std::string decimals = std::to_string(hz % 1'000'000);
    return std::to_string(hz / 1'000'000) + "." + std::string(6 - decimals.size(), '0') + decimals;
}

char flex_slice_letter(unsigned slice) {
    // Slice 0 is A and 24 is Y; everything from 25 up is Z.
    return slice < 25 ? static_cast<char>('A' + slice) : 'Z';
}

std::string flex_diagnostics(const FlexRadioState& state, std::uint8_t slice, bool verbose) {
    std::string text = "watching slice " + std::to_string(slice) + " (" + flex_slice_letter(slice) +
                       "); interlock=" + state.interlock_state() + "; slices known:";
    if (state.slices().empty()) text += " none";
    for (const auto& [number, known] : state.slices()) {
        text += " [" + std::to_string(number) + " " + flex_slice_letter(number) + " " +
                flex_mhz(known.freq_hz) + " MHz " + known.mode + " tx=" + (known.tx ? "1" : "0") +
                " in_use=" + (known.in_use ? "1" : "0") + "]";
    }
    if (verbose) {
        text += "\nRecent raw slice / interlock messages from the radio (oldest first):";
        for (const auto& message : state.recent_messages()) text += "\n    " + message;
    }
    return text;
}

}  // namespace wyr::wire
