/*
 * Talks to a radio through a bridge that exchanges single text lines over a byte stream. Apart
 * from quit(), the client's calls build a line and pass it to request(), which clears old input,
 * writes the line and waits for one reply; the caller then sorts that reply into success, "ERR "
 * text or something unexpected. Replies carry nothing that names their request, so pairing rests
 * on this order and calls on one client must not overlap. Failures come back as RigError values.
 */
#include "wyr/wire/omnirig_bridge_protocol.hpp"

#include <charconv>
#include <sstream>
#include <vector>

#include "wyr/utf8.hpp"

namespace wyr::wire {

namespace {

// STAT replies are split at white space, so text inside one word uses "_" where a space is meant.
// A literal underscore cannot survive this.
std::string with_spaces(std::string_view word) {
    std::string text(word);
    for (auto& c : text) {
        if (c == '_') c = ' ';
    }
    return text;
}

// std::from_chars accepts a leading "-" but not "+", so one "+" is dropped first. The whole word
// has to be used up: "12x", an empty word and a value too big for 64 bits all give nullopt.
std::optional<std::int64_t> parse_int(std::string_view word) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// The space is part of the test, so callers can take substr(4) as the message without going past
// the end.
bool is_err(std::string_view reply) {
    return reply.size() >= 4 && reply.substr(0, 4) == "ERR ";
}

std::string first_word(const std::string& line) {
    return line.substr(0, line.find(' '));
}

}  // namespace

std::string omnirig_mode_name(std::int64_t mode) {
    static constexpr const char* kNames[] = {"CW", "CW-R", "USB", "LSB", "DATA-U", "DATA-L", "AM", "FM"};
    // Each mode is a single bit, compared as a whole value: 33554432 is 1 << 25, index 2, "USB".
    // Zero, or two bits set at once, matches nothing and ends as "?".
    for (int bit = 23; bit <= 30; ++bit) {
        if (mode == (std::int64_t{1} << bit)) return kNames[bit - 23];
    }
    return "?";
}

// Expects "STAT", four integers (status, frequency, mode, tx) and then optional detail words. One
// bad integer rejects the whole reply, so a reading is never half filled.
RigResult<RigReading> parse_omnirig_stat(std::string_view reply) {
    std::vector<std::string> words;
    std::istringstream split{std::string(reply)};
    for (std::string word; split >> word;) words.push_back(word);
    if (words.size() < 5 || words[0] != "STAT") {
        if (is_err(reply)) return RigError{"OmniRig: " + std::string(reply.substr(4))};
        return RigError{"unexpected OmniRig reply: " + std::string(reply)};
    }
    std::int64_t numbers[4];
    for (int i = 0; i < 4; ++i) {
        auto number = parse_int(words[i + 1]);
        if (!number) return RigError{"bad number in OmniRig reply: " + std::string(reply)};
        numbers[i] = *number;
    }
    const auto [status, freq, mode, tx] = numbers;
    std::string detail;
    // Detail starts at the sixth word and is joined with single spaces: "Rig_is on_line" becomes
    // "Rig is on line". With exactly five words it stays empty.
    for (std::size_t i = 5; i < words.size(); ++i) detail += (i > 5 ? " " : "") + with_spaces(words[i]);
    // A negative frequency is reported as 0, since casting it to unsigned would give a huge
    // number.
    return RigReading{status == kOmniRigOnline, freq < 0 ? 0 : static_cast<std::uint64_t>(freq),
                      omnirig_mode_name(mode), tx == kOmniRigTx, detail};
}

OmniRigBridgeClient::OmniRigBridgeClient(ByteStream& stream, Waits waits)
    : stream_(stream), reader_(stream), waits_(waits) {}

RigResult<std::string> OmniRigBridgeClient::request(const std::string& line, std::chrono::milliseconds wait) {
    // A reply that arrived after an earlier request timed out would otherwise be read as the
    // answer to this one.
    reader_.drain(std::chrono::milliseconds(0));
    if (auto failure = stream_.write_all(line + "\n"))
        return RigError{"bridge write failed: " + failure->text};
    auto got = reader_.read_until("\n", wait);
    // A time-out and a bridge that has gone read the same to the user.
    if (std::holds_alternative<StreamFailure>(got)) {
        return RigError{"no answer from the bridge to '" + first_word(line) + "'"};
    }
    const auto& reply = std::get<std::string>(got);
    if (!wyr::is_valid_utf8(reply)) return RigError{"the OmniRig bridge's reply is not valid UTF-8"};
    return std::string(trim_ascii(reply));
}

RigResult<std::string> OmniRigBridgeClient::init(int rig_number) {
    auto reply = request("INIT " + std::to_string(rig_number), waits_.init);
    if (auto* error = std::get_if<RigError>(&reply)) return *error;
    const auto& line = std::get<std::string>(reply);
    // Whatever follows "OK" is returned as text with underscores turned into spaces; a bare "OK"
    // returns an empty string, which is still success.
    if (line.rfind("OK", 0) == 0) return with_spaces(trim_ascii(std::string_view(line).substr(2)));
    if (is_err(line)) return RigError{"OmniRig: " + line.substr(4)};
    return RigError{"OmniRig bridge said: " + line};
}

RigResult<RigReading> OmniRigBridgeClient::read_status(const PollPass& pass) {
    // Checked before sending, so a pass that has to stop leaves no reply pending on the stream.
    if (auto stop = pass.check()) return *stop;
    auto reply = request("STAT", pass.wait(waits_.reply));
    if (auto* error = std::get_if<RigError>(&reply)) return *error;
    return parse_omnirig_stat(std::get<std::string>(reply));
}

std::optional<RigError> OmniRigBridgeClient::command(const std::string& line) {
    auto reply = request(line, waits_.reply);
    if (auto* error = std::get_if<RigError>(&reply)) return *error;
    const auto& text = std::get<std::string>(reply);
    // The match is exact here, unlike in init(): "OK" with anything after it is returned as an
    // error.
    if (text == "OK") return std::nullopt;
    if (is_err(text)) return RigError{"OmniRig: " + text.substr(4)};
    return RigError{text};
}

std::optional<RigError> OmniRigBridgeClient::set_freq(std::uint64_t hz) {
    if (auto error = check_frequency(hz, kOmniRigMaxFreqHz)) return error;
    return command("FREQ " + std::to_string(hz));
}

std::optional<RigError> OmniRigBridgeClient::set_mode_digital() {
    return command("MODE " + std::to_string(kOmniRigDataUsb));
}

std::optional<RigError> OmniRigBridgeClient::set_ptt(bool on) {
    return command(on ? "PTT 1" : "PTT 0");
}

void OmniRigBridgeClient::quit() {
    (void)stream_.write_all("QUIT\n");
}

}  // namespace wyr::wire
