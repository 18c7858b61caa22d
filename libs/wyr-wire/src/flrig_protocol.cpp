/*
 * Controls a radio through FLRig's XML-RPC interface over HTTP. Each request goes through
 * FlrigClient::call, which opens a new connection, sends one request, reads until the other side
 * closes and returns the XML body, with HTTP errors and XML-RPC faults turned into RigError. The
 * values are then picked out of the body by a small text scan rather than an XML parser. The
 * polling read works within the PollPass it is given, while commands make their own with
 * command_pass.
 */
#include "wyr/wire/flrig_protocol.hpp"

#include <cmath>

#include "wyr/utf8.hpp"

namespace wyr::wire {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement is never replaced again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A value's text without its type tags, its blanks and its character references.
std::string plain_value(std::string_view inner) {
    std::string text;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // Tags go before the references are decoded, so a "<" that was sent as "&lt;" is not taken
        // for the start of a tag. A tag that is never closed ends the text.
        if (inner[i] == '<') {
            const auto close = inner.find('>', i);
            if (close == std::string_view::npos) break;
            i = close;
        } else if (inner[i] != '>') {
            text += inner[i];
        }
    }
    text = std::string(trim_ascii(text));
    replace_all(text, "&lt;", "<");
    replace_all(text, "&gt;", ">");
    replace_all(text, "&quot;", "\"");
    // Last, so that "&amp;lt;" comes out as the text "&lt;" and is not decoded a second time to
    // "<".
    replace_all(text, "&amp;", "&");
    return text;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

// The body is built first because Content-Length has to state its size in bytes. method and params
// are inserted as they are, so the caller must escape any text in them.
std::string xmlrpc_request(std::string_view host, std::uint16_t port, std::string_view method,
                           std::string_view params) {
    std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>";
    body += method;
    body += "</methodName><params>";
    body += params;
    body += "</params></methodCall>";
    std::string request = "POST /RPC2 HTTP/1.1\r\nHost: ";
    request += host;
    request += ":" + std::to_string(port) + "\r\n";
    request += "User-Agent: WYR-Decoder\r\nContent-Type: text/xml\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Asks for the connection to be closed after the reply, which is how call finds the reply's
    // end.
    request += "Connection: close\r\n\r\n";
    return request + body;
}

// Returns the innermost values in document order, as text without their types. An empty list is a
// valid result; a value without its closing tag is an error.
RigResult<std::vector<std::string>> xmlrpc_values(std::string_view body) {
    constexpr std::string_view open = "<value>";
    constexpr std::string_view close = "</value>";
    std::vector<std::string> values;
    for (std::size_t at = body.find(open); at != std::string_view::npos; at = body.find(open, at)) {
        const auto inner_start = at + open.size();
        const auto end = body.find(close, inner_start);
        if (end == std::string_view::npos)
            return RigError{"FLRig's reply could not be read (a value is not closed)"};
        // For an array, the first closing tag belongs to its first nested value, so inner is
        // something like "<array><data><value>USB". That marks it as a container, and the scan
        // restarts just inside it and finds "USB" as the next value.
        const auto inner = body.substr(inner_start, end - inner_start);
        const bool container = inner.find("<array>") != std::string_view::npos ||
                               inner.find("<struct>") != std::string_view::npos ||
                               inner.find(open) != std::string_view::npos;
        if (container) {
            // Look inside: the nested values come next.
            at = inner_start;
            continue;
        }
        values.push_back(plain_value(inner));
        at = end + close.size();
    }
    return values;
}

std::optional<std::string> xmlrpc_fault(std::string_view body) {
    if (body.find("<fault>") == std::string_view::npos) return std::nullopt;
    // The values of a fault are its code and then its text. If they cannot be read, the fault is
    // still reported, without its details.
    auto values = xmlrpc_values(body);
    // A standard fault structure ends with its faultString.
    if (auto* list = std::get_if<std::vector<std::string>>(&values); list && !list->empty())
        return list->back();
    return "unknown fault";
}

RigResult<ModeSet> choose_digital_mode(const std::vector<std::string>& modes) {
    static constexpr std::string_view kDataModes[] = {"USB-D",    "D-USB",    "DATA-U", "DIG-U",
                                                      "DIGU",     "PKT-U",    "PKTUSB", "USB-D1",
                                                      "DATA-USB", "USB DATA", "DIG",    "DATA"};
    if (modes.empty()) return RigError{"FLRig reported no modes for this radio"};
    // The table order decides, not the order of the radio's list: a radio listing DATA before
    // USB-D gets USB-D. The mode is returned in the radio's own spelling, which rig.set_mode then
    // sends back.
    for (auto candidate : kDataModes) {
        for (const auto& mode : modes) {
            if (same_ignoring_ascii_case(mode, candidate)) return ModeSet{mode, {}};
        }
    }
    // Plain USB keeps FT8 working through the radio's microphone path; any other mode would not.
    for (const auto& mode : modes) {
        if (same_ignoring_ascii_case(mode, "USB")) {
            return ModeSet{
                mode, "in USB, not a data mode: FLRig lists none for this radio (" + joined(modes) + ")"};
        }
    }
    return RigError{"FLRig lists neither a data mode nor USB for this radio (" + joined(modes) + ")"};
}

FlrigClient::FlrigClient(FlrigTransport& transport, std::string host, std::uint16_t port,
                         std::chrono::milliseconds reply_wait)
    : transport_(transport), host_(std::move(host)), port_(port), reply_wait_(reply_wait) {}

RigResult<std::string> FlrigClient::call(std::string_view method, std::string_view params,
                                         const PollPass& pass) {
    // A pass that has already ended stops the call before a connection is opened.
    if (auto stop = pass.check()) return *stop;
    auto opened = transport_.open(pass.wait(reply_wait_));
    if (auto* error = std::get_if<RigError>(&opened)) return *error;
    // opened owns the stream, so it has to live until the reading is done; returning destroys it.
    auto& stream = *std::get<std::unique_ptr<ByteStream>>(opened);
    if (auto failure = stream.write_all(xmlrpc_request(host_, port_, method, params))) {
        return RigError{failure->text};
    }
    std::string bytes;
    for (;;) {
        auto got = stream.read_some(pass.wait(reply_wait_));
        if (auto* failure = std::get_if<StreamFailure>(&got)) {
            // The close marks the end of the reply. Any other failure, such as a timeout, discards
            // what was read so far.
            if (failure->kind == StreamFailure::Kind::closed) break;
            return RigError{"no reply (" + failure->text + ")"};
        }
        bytes += std::get<std::string>(got);
        if (bytes.size() > kFlrigMaxReply) return RigError{"FLRig's reply is longer than 1 MiB"};
    }
    // Repaired before parsing, so values and error texts taken from the reply are valid UTF-8.
    const std::string text = wyr::to_valid_utf8(bytes);
    const auto separator = text.find("\r\n\r\n");
    if (separator == std::string::npos) return RigError{"bad reply from FLRig"};
    const std::string_view header(text.data(), separator);
    // Just the version and status code are compared, so the wording after 200 does not matter. Any
    // other status is reported with its first line.
    if (header.size() < 12 ||
        (header.substr(0, 12) != "HTTP/1.1 200" && header.substr(0, 12) != "HTTP/1.0 200")) {
        return RigError{"FLRig answered: " + std::string(header.substr(0, header.find_first_of("\r\n")))};
    }
    std::string body = text.substr(separator + 4);
    // A fault arrives with HTTP status 200, so the body has to be checked as well.
    if (auto fault = xmlrpc_fault(body)) return RigError{*fault};
    return body;
}

RigResult<std::string> FlrigClient::first_value(std::string_view method, const PollPass& pass) {
    auto body = call(method, "", pass);
    if (auto* error = std::get_if<RigError>(&body)) return *error;
    auto values = xmlrpc_values(std::get<std::string>(body));
    if (auto* error = std::get_if<RigError>(&values)) return *error;
    const auto& list = std::get<std::vector<std::string>>(values);
    if (list.empty()) return RigError{"empty reply to " + std::string(method)};
    return list.front();
}

PollPass FlrigClient::command_pass() const {
    // One pass covers opening the connection, sending and reading, with twice the wait for a
    // single reply.
    return PollPass(2 * reply_wait_);
}

RigResult<std::string> FlrigClient::transceiver() {
    auto body = call("rig.get_xcvr", "", command_pass());
    if (auto* error = std::get_if<RigError>(&body)) {
        return RigError{"cannot use FLRig at " + host_ + ":" + std::to_string(port_) + ": " + error->text};
    }
    auto values = xmlrpc_values(std::get<std::string>(body));
    auto* list = std::get_if<std::vector<std::string>>(&values);
    // FLRig has answered at this point, so a reply without a readable name gives an empty name,
    // not an error.
    return list && !list->empty() ? list->front() : std::string();
}

RigResult<RigReading> FlrigClient::read_status(const PollPass& pass) {
    // A pass that gives way to push-to-talk is no loss of FLRig.
    auto lost = [](const RigError& error) {
        // The yielded text is passed on unchanged, so a caller can still tell it from a real loss.
        return error.text == kPollYieldedText ? error : RigError{"lost FLRig: " + error.text};
    };
    RigReading reading;
    // The frequency is the one reading that must succeed; without it the whole read fails.
    auto vfo = first_value("rig.get_vfo", pass);
    if (auto* error = std::get_if<RigError>(&vfo)) return lost(*error);
    const auto text = trim_ascii(std::get<std::string>(vfo));
    auto hz = parse_decimal(text);
    if (!hz) return lost(RigError{"bad frequency from FLRig: " + std::string(text)});
    // FLRig's reading is rounded to the nearest Hz, halves away from zero.
    reading.freq_hz = saturating_hz(std::round(*hz));

    // The mode and the transmit state are best effort: a radio that cannot tell them is still
    // there. Only the end of the pass ends the read, so a cut-short pass never reports receive.
    auto mode = first_value("rig.get_mode", pass);
    // If this fails while the pass still runs, mode keeps its default and the read goes on.
    if (auto* name = std::get_if<std::string>(&mode)) {
        reading.mode = *name;
    } else if (auto stop = pass.check()) {
        return lost(*stop);
    }
    auto ptt = first_value("rig.get_ptt", pass);
    if (auto* keyed = std::get_if<std::string>(&ptt)) {
        // Any text other than "1" reads as not transmitting.
        reading.tx = trim_ascii(*keyed) == "1";
    } else if (auto stop = pass.check()) {
        return lost(*stop);
    }
    return reading;
}

// Success means status 200 and no fault; the content of the reply is not used.
std::optional<RigError> FlrigClient::command(std::string_view method, std::string_view params) {
    auto body = call(method, params, command_pass());
    if (auto* error = std::get_if<RigError>(&body)) return *error;
    return std::nullopt;
}

std::optional<RigError> FlrigClient::set_freq(std::uint64_t hz) {
    // Checked before anything is sent, so a frequency out of range never reaches the radio.
    if (auto error = check_frequency(hz, kFlrigMaxFreqHz)) return error;
    // FLRig takes a double here. Writing the integer with ".0" after it gives the exact value:
    // 14074000 becomes "14074000.0".
    return command("rig.set_vfo",
                   "<param><value><double>" + std::to_string(hz) + ".0</double></value></param>");
}

RigResult<ModeSet> FlrigClient::set_mode_digital() {
    std::vector<std::string> modes;
    auto body = call("rig.get_modes", "", command_pass());
    // If the list cannot be fetched or read, modes stays empty and choose_digital_mode returns its
    // error for that, so no mode is set.
    if (auto* text = std::get_if<std::string>(&body)) {
        auto values = xmlrpc_values(*text);
        if (auto* list = std::get_if<std::vector<std::string>>(&values)) modes = std::move(*list);
    }
    auto choice = choose_digital_mode(modes);
    if (auto* error = std::get_if<RigError>(&choice)) return *error;
    const auto& set = std::get<ModeSet>(choice);
    // The choice is always one of the plain names above, so it needs no escaping.
    if (auto error =
            command("rig.set_mode", "<param><value><string>" + set.mode + "</string></value></param>")) {
        return *error;
    }
    // Returned after FLRig has accepted the mode. Its note is filled in when plain USB had to
    // stand in for a data mode.
    return set;
}

std::optional<RigError> FlrigClient::set_ptt(bool on) {
    // The key state goes out as an integer, 1 for transmit and 0 for receive.
    return command("rig.set_ptt",
                   std::string("<param><value><i4>") + (on ? "1" : "0") + "</i4></value></param>");
}

}  // namespace wyr::wire
