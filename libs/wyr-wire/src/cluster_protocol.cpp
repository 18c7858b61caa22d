/*
 * Handles the text side of a DX cluster connection in both directions. Received bytes pass through
 * telnet_filter, which removes the telnet commands and produces the answers to send back.
 * ClusterLineReader cuts text into lines, and parse_spot_line turns a spot line into its fields.
 * Sequences and lines may be split anywhere between reads, so the filter keeps its unfinished tail
 * in the caller's pending string and the reader keeps its own in buffer_. For sending,
 * build_spot_command checks its input and writes one complete command line.
 */
#include "wyr/wire/cluster_protocol.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "wyr/utf8.hpp"
#include "wyr/wire/ascii_text.hpp"

namespace wyr::wire {
namespace {

// The casts give these the type of the received characters, so comparisons hold whether char is
// signed or not.
constexpr char kIac = static_cast<char>(255);
constexpr char kSb = static_cast<char>(250);
constexpr char kSe = static_cast<char>(240);
constexpr char kWill = static_cast<char>(251);
constexpr char kWont = static_cast<char>(252);
constexpr char kDo = static_cast<char>(253);
constexpr char kDont = static_cast<char>(254);

bool is_negotiation(char c) {
    return c == kWill || c == kWont || c == kDo || c == kDont;
}

// An open subnegotiation as it waits for its end: only its start, and a last IAC that may be
// the first half of IAC SE.
std::string kept_subnegotiation(std::string_view open) {
    if (open.size() <= kTelnetSubnegotiationKept) return std::string(open);
    // The bytes in the middle are dropped, which stops an endless subnegotiation from growing the
    // pending text. IAC SB is enough for the next call to recognise the open subnegotiation and go
    // on looking for its end.
    std::string kept{kIac, kSb};
    if (open.back() == kIac) kept += kIac;
    return kept;
}

// The words are views into the given text, which must outlive them. Runs of white space give no
// empty words.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_ascii_space(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !is_ascii_space(text[at])) ++at;
        if (at > start) words.push_back(text.substr(start, at - start));
    }
    return words;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number: optional sign, digits, optional fraction and exponent.
std::optional<double> decimal_number(std::string_view word) {
    // The shape is checked by hand first because from_chars also reads "inf" and "nan", which must
    // not pass as a frequency. At least one digit has to come before the point: "14074." passes,
    // ".5" does not.
    std::size_t at = 0;
    auto digits = [&] {
        const std::size_t start = at;
        while (at < word.size() && is_digit(word[at])) ++at;
        return at > start;
    };
    if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
    if (!digits()) return std::nullopt;
    if (at < word.size() && word[at] == '.') {
        ++at;
        digits();
    }
    if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
        ++at;
        if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
        if (!digits()) return std::nullopt;
    }
    if (at != word.size()) return std::nullopt;
    // from_chars does not accept a leading plus sign.
    if (word.starts_with('+')) word.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

bool is_time_word(std::string_view word) {
    return word.size() == 5 && word[4] == 'Z' && is_digit(word[0]) && is_digit(word[1]) && is_digit(word[2]) &&
           is_digit(word[3]);
}

// The comment without control characters (C0, DEL and C1), trimmed, at most 30 characters.
std::string clean_comment(std::string_view comment) {
    // Made valid first, so that decode_utf8 in the loop has a character to return at each step.
    const std::string valid = to_valid_utf8(comment);
    std::string kept;
    std::string_view rest = valid;
    while (!rest.empty()) {
        const Utf8Char c = *decode_utf8(rest);
        // Dropping CR and LF here also keeps a comment from ending the command line early and
        // starting a second command.
        if (c.code >= 0x20 && !(c.code >= 0x7F && c.code <= 0x9F)) kept.append(rest.substr(0, c.length));
        rest.remove_prefix(c.length);
    }
    return std::string(first_utf8_chars(trim_ascii(kept), 30));
}

}  // namespace

TelnetFiltered telnet_filter(std::string& pending, std::string_view received) {
    // The unfinished tail of the last call goes in front of the new bytes, so a sequence split
    // between two reads is parsed as a whole.
    std::string bytes = std::move(pending);
    bytes.append(received);
    pending.clear();
    TelnetFiltered out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const char c = bytes[at];
        if (c == '\r') {
            // RFC 854's bare CR is CR NUL; the NUL may still be on its way.
            if (at + 1 == bytes.size()) break;
            out.text += '\r';
            at += bytes[at + 1] == '\0' ? 2 : 1;
            continue;
        }
        if (c != kIac) {
            out.text += c;
            ++at;
            continue;
        }
        if (at + 1 == bytes.size()) break;
        const char command = bytes[at + 1];
        if (command == kIac) {
            out.text += kIac;
            at += 2;
        } else if (is_negotiation(command)) {
            if (at + 2 == bytes.size()) break;
            const char option = bytes[at + 2];
            // Every option is refused: DO is answered with WONT and WILL with DONT. WONT and DONT
            // get no answer, so the two sides cannot keep answering each other.
            if (command == kDo) out.replies += {kIac, kWont, option};
            if (command == kWill) out.replies += {kIac, kDont, option};
            at += 3;
        } else if (command == kSb) {
            std::size_t end = std::string::npos;
            for (std::size_t i = at; i + 1 < bytes.size(); ++i) {
                if (bytes[i] == kIac && bytes[i + 1] == kSe) {
                    end = i;
                    break;
                }
            }
            // The end has not arrived: the text and replies gathered so far are returned, and the
            // rest waits in pending.
            if (end == std::string::npos) {
                pending = kept_subnegotiation(std::string_view(bytes).substr(at));
                return out;
            }
            at = end + 2;
        } else {
            // Any other command is two bytes long and has no answer.
            at += 2;
        }
    }
    // Empty when everything was used up, otherwise a CR or IAC sequence whose last byte is still
    // to come.
    pending = bytes.substr(at);
    return out;
}

// Calls line once for each finished line, with its newline still attached. The view points into
// buffer_, which is cleared right after, so the callback must copy what it wants to keep.
void ClusterLineReader::feed(std::string_view bytes, const std::function<void(std::string_view)>& line) {
    while (!bytes.empty()) {
        const std::size_t feed_at = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, feed_at == std::string_view::npos ? bytes.size() : feed_at + 1);
        bytes.remove_prefix(piece.size());
        if (!dropping_) buffer_.append(piece);
        // A line longer than kMaxLine, newline included, is dropped whole. dropping_ stays set
        // across calls until its newline arrives, so the tail of a long line is never reported as
        // a line of its own.
        if (buffer_.size() > kMaxLine) {
            buffer_.clear();
            dropping_ = true;
        }
        if (feed_at == std::string_view::npos) return;
        if (!dropping_) line(buffer_);
        buffer_.clear();
        dropping_ = false;
    }
}

std::optional<ClusterSpot> parse_spot_line(std::string_view line, std::string_view source) {
    line = trim_ascii(line);
    constexpr std::string_view kStart = "DX de ";
    if (!line.starts_with(kStart)) return std::nullopt;
    line.remove_prefix(kStart.size());
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // In "DX de N0CALL: 14074.0 K1ABC FT8 -10 dB 1234Z" the words after the colon are the
    // frequency, the call, the comment and the time.
    const std::vector<std::string_view> words = words_of(line.substr(colon + 1));
    if (words.size() < 3) return std::nullopt;
    const std::optional<double> freq = decimal_number(words[0]);
    if (!freq) return std::nullopt;
    // The first word shaped like a time ends the comment, and words after it are ignored. In the
    // example time_at is 5, the comment is "FT8 -10 dB" and the time is kept as "1234". With
    // time_at 2 the comment is empty.
    std::size_t time_at = 2;
    while (time_at < words.size() && !is_time_word(words[time_at])) ++time_at;
    if (time_at == words.size()) return std::nullopt;
    ClusterSpot spot;
    spot.spotter = std::string(trim_ascii(line.substr(0, colon)));
    spot.freq_khz = *freq;
    spot.dx_call = std::string(words[1]);
    for (std::size_t i = 2; i < time_at; ++i) {
        if (i > 2) spot.comment += ' ';
        spot.comment.append(words[i]);
    }
    spot.time_utc = std::string(words[time_at].substr(0, 4));
    spot.source = std::string(source);
    return spot;
}

std::string trimmed_upper(std::string_view text) {
    std::string upper(trim_ascii(text));
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// Takes 3 to 14 characters from A-Z, 0-9 and "/", with at least one digit. Lower case is refused,
// so the call goes through trimmed_upper first.
bool is_cluster_callsign(std::string_view call) {
    if (call.size() < 3 || call.size() > 14) return false;
    bool digit = false;
    for (const char c : call) {
        digit = digit || is_digit(c);
        if (!is_digit(c) && !(c >= 'A' && c <= 'Z') && c != '/') return false;
    }
    return digit;
}

Result<std::string> build_spot_command(double freq_khz, std::string_view call, std::string_view comment) {
    const std::string upper = trimmed_upper(call);
    if (!is_cluster_callsign(upper))
        return Result<std::string>::failure(ErrorCode::invalid_argument, std::string(kNotACallsign));
    // The limits themselves are allowed. They also keep the printed number to at most eight
    // characters, well within the buffer below.
    if (!std::isfinite(freq_khz) || freq_khz < 1800 || freq_khz > 450000)
        return Result<std::string>::failure(ErrorCode::invalid_argument,
                                            "Enter the frequency in kHz, for example 14074.0");
    char freq[32];
    std::snprintf(freq, sizeof freq, "%.1f", freq_khz);
    const std::string kept = clean_comment(comment);
    // 14074, " k1abc " and "FT8" give "DX 14074.0 K1ABC FT8" and a line end. An empty comment
    // leaves no trailing blank.
    std::string line = "DX " + std::string(freq) + " " + upper;
    if (!kept.empty()) line += " " + kept;
    return line + "\r\n";
}

}  // namespace wyr::wire
