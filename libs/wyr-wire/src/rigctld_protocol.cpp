#include "wyr/wire/rigctld_protocol.hpp"

#include "wyr/utf8.hpp"

namespace wyr::wire {

namespace {

bool is_status_reply(std::string_view line) {
    return line.size() >= 4 && line.substr(0, 4) == "RPRT";
}

// The frequency in "f"'s reply, or why there is none.
RigResult<std::uint64_t> freq_of(const std::string& line) {
    if (is_status_reply(line)) return RigError{"rigctld could not read the frequency (" + line + ")"};
    return parse_rigctld_freq(line);
}

// nullopt for "RPRT 0", otherwise the refusal of `command`.
std::optional<RigError> refusal(const std::string& command, const std::string& code) {
    if (code == "0") return std::nullopt;
    return RigError{"rigctld rejected '" + command + "' (RPRT " + code + ")"};
}

}  // namespace

RigResult<std::uint64_t> parse_rigctld_freq(std::string_view reply) {
    auto value = parse_decimal(reply);
    if (!value) return RigError{"unexpected frequency reply: " + std::string(reply)};
    return saturating_hz(*value);
}

RigctldClient::RigctldClient(ByteStream& stream, std::chrono::milliseconds reply_wait)
    : stream_(stream), reader_(stream), reply_wait_(reply_wait) {}

RigError RigctldClient::stream_error(const StreamFailure& failure) {
    if (failure.kind == StreamFailure::Kind::closed) return RigError{std::string(kRigctldClosedText)};
    // A reply that did not come may still come, and the rest of one cut short still follows:
    // either would be taken for the next command's.
    out_of_step_ = true;
    return RigError{"rigctld: " + failure.text};
}

RigResult<std::string> RigctldClient::read_line(std::chrono::milliseconds wait) {
    auto got = reader_.read_until("\n", wait);
    if (auto* failure = std::get_if<StreamFailure>(&got)) return stream_error(*failure);
    const auto& line = std::get<std::string>(got);
    if (!wyr::is_valid_utf8(line)) return RigError{"rigctld: stream did not contain valid UTF-8"};
    return std::string(trim_ascii(line));
}

RigResult<std::string> RigctldClient::ask(std::string_view command, std::chrono::milliseconds wait) {
    std::string line(command);
    line += '\n';
    if (auto failure = stream_.write_all(line)) return stream_error(*failure);
    return read_line(wait);
}

RigResult<std::string> RigctldClient::status_code(const std::string& command) {
    auto reply = ask(command, reply_wait_);
    if (auto* error = std::get_if<RigError>(&reply)) return *error;
    const auto& line = std::get<std::string>(reply);
    if (line.size() < 5 || line.substr(0, 5) != "RPRT ") {
        return RigError{"unexpected rigctld reply to '" + command + "': " + line};
    }
    return line.substr(5);
}

std::optional<RigError> RigctldClient::command(const std::string& command) {
    auto code = status_code(command);
    if (auto* error = std::get_if<RigError>(&code)) return *error;
    return refusal(command, std::get<std::string>(code));
}

RigResult<std::uint64_t> RigctldClient::read_freq() {
    auto reply = ask("f", reply_wait_);
    if (auto* error = std::get_if<RigError>(&reply)) return *error;
    return freq_of(std::get<std::string>(reply));
}

RigResult<RigReading> RigctldClient::read_status(const PollPass& pass) {
    // Every request of the pass goes through here: the pass may end it before it is sent, and
    // bounds the wait for each reply line.
    auto poll = [&](std::string_view request) -> RigResult<std::string> {
        if (auto stop = pass.check()) return *stop;
        return ask(request, pass.wait(reply_wait_));
    };
    RigReading reading;
    auto freq = poll("f");
    if (auto* error = std::get_if<RigError>(&freq)) return *error;
    auto hz = freq_of(std::get<std::string>(freq));
    if (auto* error = std::get_if<RigError>(&hz)) return *error;
    reading.freq_hz = std::get<std::uint64_t>(hz);

    auto mode = poll("m");
    if (auto* error = std::get_if<RigError>(&mode)) return *error;
    reading.mode = std::get<std::string>(mode);
    if (is_status_reply(reading.mode))
        return RigError{"rigctld could not read the mode (" + reading.mode + ")"};
    // The passband follows the mode; it is read so the next reply lines up, and dropped.
    auto passband = read_line(pass.wait(reply_wait_));
    if (auto* error = std::get_if<RigError>(&passband)) return *error;

    auto tx = poll("t");
    if (auto* error = std::get_if<RigError>(&tx)) return *error;
    // A status line here means the rig cannot tell; it is not transmitting as far as we know.
    reading.tx = std::get<std::string>(tx) == "1";
    return reading;
}

std::optional<RigError> RigctldClient::set_freq(std::uint64_t hz) {
    if (auto error = check_frequency(hz, kRigctldMaxFreqHz)) return error;
    return command("F " + std::to_string(hz));
}

RigResult<ModeSet> RigctldClient::set_mode_digital() {
    const std::string data_mode = "M PKTUSB 0";
    auto code = status_code(data_mode);
    if (auto* error = std::get_if<RigError>(&code)) return *error;
    auto refused = refusal(data_mode, std::get<std::string>(code));
    if (!refused) return ModeSet{"PKTUSB", {}};
    if (auto usb = command("M USB 0")) return *usb;
    return ModeSet{"USB", "in USB, not a data mode: " + refused->text};
}

std::optional<RigError> RigctldClient::set_ptt(bool on) {
    return command(on ? "T 1" : "T 0");
}

}  // namespace wyr::wire
