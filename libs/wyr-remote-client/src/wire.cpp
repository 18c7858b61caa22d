/*
 * Turns protocol messages into JSON text and back, refusing input that is not exact. Outgoing
 * envelopes are put together by hand from a kind, a device id, a sequence number, a time and the
 * Base64 forms of nonce and payload. Incoming text goes through a strict JSON reader and then
 * through field checks, so a caller of the parsers gets either a filled struct or an
 * invalid_argument error. Welcome and control-state payloads take the same strict path once their
 * bytes are viewed as text. The functions share no mutable state and need no order of calls.
 */
#include "wyr/remote/wire.hpp"

#include <array>
#include <chrono>
#include <set>

#include "wyr/base64.hpp"
#include "wyr/utf8.hpp"

namespace wyr::remote {
namespace {

using Json = nlohmann::json;

// A name's position is the number of its kind in both directions: index 3 is written as
// peer_offline, and that name reads back as 3. Entries must therefore stay in the enum's order,
// and a new kind needs its name at its own index.
constexpr std::array<std::string_view, 12> kKindNames = {
    "hello", "welcome", "peer_online", "peer_offline", "data", "error",
    "ping", "pong", "take_control", "control_state", "halt", "pair",
};

Error reader_error(std::string text) {
    return Error{ErrorCode::invalid_argument, std::move(text)};
}

// Builds the value as nlohmann's own parser does, but stops at a key an object already has.
class StrictBuilder : public nlohmann::json_sax<Json> {
public:
    Json root;
    bool duplicate = false;

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t&) override { return put(value); }
    bool string(string_t& value) override { return put(value); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        Json& object = *stack_.back();
        if (object.contains(name)) {
            duplicate = true;
            return false;
        }
        pending_key_ = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Containers still open, outermost first. The pointers lead into root and stay valid because a
    // parent gets no further value until the child on top of it is closed and popped.
    std::vector<Json*> stack_;
    // One name is enough for any depth, since a nested object is stored under it before its own
    // keys arrive.
    std::string pending_key_;

    Json* place(Json value) {
        if (stack_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        return &(parent[pending_key_] = std::move(value));
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json value) {
        stack_.push_back(place(std::move(value)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
};

Result<Json> strict_object(std::string_view text) {
    WYR_TRY(Json value, parse_strict_json(text));
    if (!value.is_object()) return reader_error("not a JSON object");
    return value;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A missing key and null both give an empty optional, while "" is kept as a present but empty
// string.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return reader_error(std::string(key) + " must be a string or null");
    return std::optional<std::string>{it->get<std::string>()};
}

// The length of the maximal subpart of a well-formed sequence at the start of `text`, which
// does not begin with a well-formed character (at least 1).
std::size_t maximal_subpart(std::string_view text) {
    // Needs at least one byte. For E2 82 41 the lead asks for two more bytes; 82 fits and 41 does
    // not, so the result is 2. A byte that cannot start a character, such as FF, leaves needed at
    // 0 and gives 1.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t needed = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        // Only the second byte can have a narrower range. It shuts out overlong forms after E0 and
        // F0, surrogates after ED and values above U+10FFFF after F4, so ED A0 ends at length 1.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    std::size_t length = 1;
    while (length <= needed && length < text.size()) {
        const auto next = static_cast<unsigned char>(text[length]);
        if (next < low || next > high) break;
        low = 0x80;
        high = 0xBF;
        ++length;
    }
    return length;
}

}  // namespace

std::string_view kind_name(EnvelopeKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<EnvelopeKind> kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (kKindNames[i] == name) return static_cast<EnvelopeKind>(i);
    }
    return std::nullopt;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    return encode_base64(bytes);
}

std::optional<Bytes> base64_decode(std::string_view text) {
    auto decoded = decode_base64(text);
    if (!decoded.ok()) return std::nullopt;
    const std::string& bytes = decoded.value();
    return Bytes(bytes.begin(), bytes.end());
}

std::int64_t wall_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which is raised to 0.
    return ms < 0 ? 0 : ms;
}

std::string encode_envelope_at(std::int64_t ts, EnvelopeKind kind, std::string_view device_id, std::uint64_t seq,
                               std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> payload) {
    // Written by hand: the key order is part of the format, and nlohmann sorts keys.
    std::string out = "{\"v\":1,\"kind\":\"";
    out += kind_name(kind);
    out += "\",\"device_id\":";
    // The replace handler puts U+FFFD where the id is not valid UTF-8; the default handler would
    // throw. The kind names and Base64 text need no escaping.
    out += Json(std::string(device_id)).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += ",\"seq\":" + std::to_string(seq);
    out += ",\"ts\":" + std::to_string(ts);
    out += ",\"nonce\":\"" + base64_encode(nonce);
    out += "\",\"payload\":\"" + base64_encode(payload) + "\"}";
    return out;
}

std::string encode_envelope(EnvelopeKind kind, std::string_view device_id, std::uint64_t seq,
                            std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> payload) {
    return encode_envelope_at(wall_clock_ms(), kind, device_id, seq, nonce, payload);
}

std::string encode_hello(std::string_view role, std::string_view account_token, std::string_view device_id,
                         std::optional<std::string_view> app_device_id) {
    const auto quoted = [](std::string_view text) {
        return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    const std::string payload = "{\"role\":" + quoted(role) + ",\"account_token\":" + quoted(account_token) +
                                ",\"device_id\":" + quoted(device_id) +
                                ",\"app_device_id\":" + (app_device_id ? quoted(*app_device_id) : "null") + "}";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
    // A hello carries sequence number 0 and an empty nonce, and its payload is plain JSON under
    // the Base64.
    return encode_envelope(EnvelopeKind::hello, device_id, 0, {}, {bytes, payload.size()});
}

Result<Json> parse_strict_json(std::string_view text) {
    StrictBuilder builder;
    // The final true makes anything but whitespace after the value a failure.
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
    // Tested before ok because sax_parse returns false here too: {"a":1,"a":2} must give this
    // error, not the one below.
    if (builder.duplicate) return reader_error("a key is given twice");
    if (!ok) return reader_error("not valid JSON");
    return std::move(builder.root);
}

Result<Envelope> parse_envelope(std::string_view text) {
    WYR_TRY(Json object, strict_object(text));
    // With all seven keys known to be present, the lookups below cannot insert a null, as
    // operator[] on a non-const object would. Keys outside this list are ignored.
    for (const char* key : {"v", "kind", "device_id", "seq", "ts", "nonce", "payload"}) {
        if (!object.contains(key)) return reader_error(std::string("missing ") + key);
    }
    Envelope envelope;
    const Json& v = object["v"];
    // The parser marks a number unsigned only if it has no minus sign, fraction or exponent, so
    // -1, 1.0 and 1e0 are refused. A value such as 2 passes and is left for the caller to judge.
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return reader_error("v must be 0 to 255");
    envelope.v = static_cast<std::uint8_t>(v.get<std::uint64_t>());
    const Json& kind = object["kind"];
    if (!kind.is_string()) return reader_error("kind must be a string");
    const auto parsed_kind = kind_from_name(kind.get<std::string>());
    if (!parsed_kind) return reader_error("unknown kind");
    envelope.kind = *parsed_kind;
    if (!object["device_id"].is_string()) return reader_error("device_id must be a string");
    envelope.device_id = object["device_id"].get<std::string>();
    if (!object["seq"].is_number_unsigned()) return reader_error("seq must be an unsigned integer");
    envelope.seq = object["seq"].get<std::uint64_t>();
    const Json& ts = object["ts"];
    // Numbers with a minus sign are stored as signed and fit as they are. The others are stored as
    // unsigned and must not exceed INT64_MAX, so 9223372036854775808 is refused.
    if (ts.is_number_integer() && !ts.is_number_unsigned()) {
        envelope.ts = ts.get<std::int64_t>();
    } else if (ts.is_number_unsigned() && ts.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
        envelope.ts = static_cast<std::int64_t>(ts.get<std::uint64_t>());
    } else {
        return reader_error("ts must be a signed 64-bit integer");
    }
    for (auto [key, target] : {std::pair{"nonce", &envelope.nonce}, std::pair{"payload", &envelope.payload}}) {
        const Json& field = object[key];
        if (!field.is_string()) return reader_error(std::string(key) + " must be a string");
        auto bytes = base64_decode(field.get_ref<const std::string&>());
        if (!bytes) return reader_error(std::string(key) + " is not canonical Base64");
        *target = std::move(*bytes);
    }
    return envelope;
}

Result<WelcomeInfo> parse_welcome_info(std::span<const std::uint8_t> payload) {
    WYR_TRY(Json object, strict_object(as_text(payload)));
    const auto online = object.find("peer_online");
    if (online == object.end() || !online->is_boolean()) return reader_error("peer_online must be true or false");
    WYR_TRY(auto controller, optional_text(object, "controller_app_device_id"));
    return WelcomeInfo{online->get<bool>(), std::move(controller)};
}

Result<ControlState> parse_control_state(std::span<const std::uint8_t> payload) {
    WYR_TRY(Json object, strict_object(as_text(payload)));
    WYR_TRY(auto controller, optional_text(object, "controller_app_device_id"));
    return ControlState{std::move(controller)};
}

std::string error_text(std::span<const std::uint8_t> payload) {
    std::string_view text = as_text(payload);
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // Good characters are copied whole and each broken run becomes one U+FFFD: 61 E2 82 62
        // gives "a", the mark and "b". maximal_subpart returns at least 1, so bad input moves the
        // loop on too.
        if (const auto c = decode_utf8(text)) {
            out.append(text.substr(0, c->length));
            text.remove_prefix(c->length);
        } else {
            out.append("\xEF\xBF\xBD");
            text.remove_prefix(maximal_subpart(text));
        }
    }
    return out;
}

}  // namespace wyr::remote
