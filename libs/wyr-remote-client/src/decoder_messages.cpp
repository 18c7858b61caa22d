/*
 * Converts messages for the phone between the DecoderToPhone variant and compact JSON. The
 * variant's index ties both directions together: writing uses it to pick the type name and the
 * matching write_fields, and reading turns the name back into that index, from which read_variant
 * builds the message. Reading does not stop at a bad member; a MemberReader notes the first
 * failure and supplies a default, so a message counts only once the reader's error is found empty.
 */
#include "wyr/remote/decoder_messages.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace wyr::remote {

namespace {

using Json = nlohmann::json;

// A name's position is the numeric value of its enum entry, here and in kTxStateNames: writing
// indexes with the cast enum, reading casts the index back. Reordering one side alone would swap
// meanings without any error.
constexpr std::array<std::string_view, 5> kAlertReasonNames{"new_dxcc", "new_grid", "watched_call", "band_opening",
                                                           "calling_me"};
constexpr std::array<std::string_view, 4> kTxStateNames{"idle", "armed", "transmitting", "halted"};
// The order must match both the alternatives of DecoderToPhone and the cases in read_variant, from
// 0 for cycle to 6 for ack.
constexpr std::array<std::string_view, 7> kDecoderMessageTags{"cycle",    "waterfall",     "status", "alert",
                                                             "tx_state", "control_state", "ack"};

// Builds one compact object; each call adds ",\"key\":value" (without the comma for the first).
class ObjectWriter {
public:
    // The opening brace is written at once, so close() must be called exactly once after the last
    // member. The string is borrowed and must outlive the writer.
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    // The value goes in as it stands and must already be valid JSON, such as a number or a
    // finished object. The key is not escaped either, which suits the plain literals used here.
    ObjectWriter& raw(std::string_view key, std::string_view value) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += key;
        out_ += "\":";
        out_ += value;
        return *this;
    }
    ObjectWriter& text(std::string_view key, std::string_view value) {
        // Dumping through Json adds the quotes and escapes. The replace handler keeps invalid
        // UTF-8 from throwing by writing the replacement character.
        return raw(key, Json(std::string(value)).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    // An absent value is written as null, so the member itself is still there.
    ObjectWriter& optional_text(std::string_view key, const std::optional<std::string>& value) {
        return value ? text(key, *value) : raw(key, "null");
    }
    ObjectWriter& name(std::string_view key, std::string_view value) { return text(key, value); }
    template <class Int>
    ObjectWriter& integer(std::string_view key, Int value) {
        return raw(key, std::to_string(value));
    }
    ObjectWriter& boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
    void close() { out_ += '}'; }

private:
    std::string& out_;
    bool first_ = true;
};

// The shortest text that reads back as the same float; a whole number keeps a ".0" so that it
// still reads as a float on the phone.
std::string float_text(float value) {
    // JSON has no NaN or infinity. MemberReader::real reads the null back as NaN, so an infinity
    // does not survive the round trip as such.
    if (!std::isfinite(value)) return "null";
    std::array<char, 32> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    std::string text(buffer.data(), end);
    // to_chars gives "3" for 3.0, which becomes "3.0"; "0.25" and "1e+20" already read as floats
    // and stay as they are.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

void write_decode(std::string& out, const Decode& decode) {
    ObjectWriter w(out);
    w.integer("id", decode.id).integer("snr_db", decode.snr_db).raw("dt", float_text(decode.dt));
    w.integer("audio_hz", decode.audio_hz).text("message", decode.message);
    w.optional_text("from_call", decode.from_call).optional_text("to_call", decode.to_call);
    w.optional_text("grid", decode.grid);
    // The country is left out when absent, unlike the optional members above. The reader treats a
    // missing member and a null alike, so both forms come back empty.
    if (decode.country) w.text("country", *decode.country);
    // A writer appends to its string straight away, so the nested object is built in a string of
    // its own and then inserted as a finished value.
    std::string flags;
    ObjectWriter f(flags);
    f.boolean("is_cq", decode.flags.is_cq).boolean("calling_me", decode.flags.calling_me);
    f.boolean("new_dxcc", decode.flags.new_dxcc).boolean("new_grid", decode.flags.new_grid);
    f.boolean("new_band_slot", decode.flags.new_band_slot).boolean("worked_before", decode.flags.worked_before);
    f.close();
    w.raw("flags", flags);
    w.close();
}

void write_fields(ObjectWriter& w, const to_phone::Cycle& m) {
    w.name("mode", mode_name(m.mode)).text("band", m.band).integer("freq_hz", m.freq_hz);
    w.integer("slot_start_ms", m.slot_start_ms);
    // The list is also built apart and inserted whole; without decodes it is "[]".
    std::string list = "[";
    for (std::size_t i = 0; i < m.decodes.size(); ++i) {
        if (i > 0) list += ',';
        write_decode(list, m.decodes[i]);
    }
    list += ']';
    w.raw("decodes", list);
}
void write_fields(ObjectWriter& w, const to_phone::Waterfall& m) {
    w.integer("slot_start_ms", m.slot_start_ms).integer("low_hz", m.low_hz).integer("high_hz", m.high_hz);
    w.integer("width", m.width).integer("height", m.height).text("image_b64", m.image_b64);
}
void write_fields(ObjectWriter& w, const to_phone::Status& m) {
    w.text("band", m.band).integer("freq_hz", m.freq_hz).name("mode", mode_name(m.mode));
    w.boolean("rig_connected", m.rig_connected).boolean("tx_enabled", m.tx_enabled);
    w.boolean("transmitting", m.transmitting).boolean("tx_armed_remote", m.tx_armed_remote);
    w.text("decoder_version", m.decoder_version);
}
void write_fields(ObjectWriter& w, const to_phone::Alert& m) {
    w.integer("id", m.id).name("reason", kAlertReasonNames[static_cast<std::size_t>(m.reason)]);
    w.text("call", m.call).text("detail", m.detail).text("band", m.band).integer("snr_db", m.snr_db);
}
void write_fields(ObjectWriter& w, const to_phone::TxState& m) {
    w.name("state", kTxStateNames[static_cast<std::size_t>(m.state)]);
    w.optional_text("target_call", m.target_call).optional_text("message", m.message);
    w.optional_text("reason", m.reason);
}
void write_fields(ObjectWriter& w, const to_phone::ControlState& m) {
    w.optional_text("controller_app_device_id", m.controller_app_device_id);
}
void write_fields(ObjectWriter& w, const to_phone::Ack& m) {
    w.integer("cmd_id", m.cmd_id).boolean("ok", m.ok).optional_text("error", m.error);
}

// Reads the members of one object of the page's JSON; the first failure is kept and named.
class MemberReader {
public:
    // The object is only referenced and must outlive the reader. The prefix places a nested member
    // in error texts, as in "decodes[2].dt".
    explicit MemberReader(const Json& object, std::string prefix = {}) : object_(object), prefix_(std::move(prefix)) {}

    // Gives null for a missing member only. A member holding JSON null gives a pointer to that
    // value, which lets callers tell the two apart.
    const Json* find(std::string_view key) {
        const auto it = object_.find(key);
        if (it == object_.end()) return nullptr;
        return &*it;
    }
    template <class Int>
    Int integer(std::string_view key) {
        const Json* value = find(key);
        // Json keeps parsed non-negative integers as unsigned and negative ones as signed, and
        // is_number_integer is true for both, so the unsigned test has to come first. For a 16-bit
        // unsigned target 65535 passes and 65536 fails; a float such as 3.0 fails whatever its
        // value.
        if (value && value->is_number_unsigned()) {
            const auto n = value->get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(n);
        } else if (value && value->is_number_integer()) {
            const auto n = value->get<std::int64_t>();
            // The signedness test comes first, so a negative number is refused for unsigned
            // targets before the limits are compared.
            if (std::is_signed_v<Int> && n >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
                n <= static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
                return static_cast<Int>(n);
        }
        fail(key, "an integer in range");
        return 0;
    }
    bool boolean(std::string_view key) {
        const Json* value = find(key);
        if (value && value->is_boolean()) return value->get<bool>();
        fail(key, "true or false");
        return false;
    }
    std::string text(std::string_view key) {
        const Json* value = find(key);
        if (value && value->is_string()) return value->get<std::string>();
        fail(key, "a string");
        return {};
    }
    // A missing member and a null both mean "no value" and are no failure; a value of another type
    // is.
    std::optional<std::string> optional_text(std::string_view key) {
        const Json* value = find(key);
        if (!value || value->is_null()) return std::nullopt;
        if (value->is_string()) return value->get<std::string>();
        fail(key, "a string or null");
        return std::nullopt;
    }
    float real(std::string_view key) {
        const Json* value = find(key);
        // Null is the written form of a float that is not finite, so it is accepted here, while a
        // missing member is a failure.
        if (value && value->is_null()) return std::numeric_limits<float>::quiet_NaN();
        if (value && value->is_number()) return value->get<float>();
        fail(key, "a number or null");
        return 0;
    }
    template <std::size_t N>
    std::size_t name(std::string_view key, const std::array<std::string_view, N>& names) {
        const Json* value = find(key);
        if (value && value->is_string()) {
            const auto& text = value->get_ref<const std::string&>();
            for (std::size_t i = 0; i < N; ++i)
                if (names[i] == text) return i;
        }
        fail(key, "one of its names");
        return 0;
    }
    const Json& object_member(std::string_view key) {
        // The result is a reference, so a failure needs an object that outlives the call. Reads on
        // this empty one fail too, but the failure noted here came first.
        static const Json empty = Json::object();
        const Json* value = find(key);
        if (value && value->is_object()) return *value;
        fail(key, "an object");
        return empty;
    }
    // Later failures are ignored, so the text names the first problem, for example "decodes[2].dt"
    // must be a number or null.
    void fail(std::string_view key, std::string_view wanted) {
        if (!error_) error_ = "\"" + prefix_ + std::string(key) + "\" must be " + std::string(wanted);
    }
    // The inner reader's text already holds its full path, so it is copied without adding this
    // reader's prefix.
    void take_failure(const std::optional<std::string>& error) {
        if (!error_ && error) error_ = error;
    }
    const std::optional<std::string>& error() const { return error_; }

private:
    const Json& object_;
    std::string prefix_;
    std::optional<std::string> error_;
};

// Returns a Decode even when reading fails; the failure reaches the caller through the outer
// reader, not the return value.
Decode read_decode(const Json& value, MemberReader& outer, std::size_t index) {
    Decode decode;
    if (!value.is_object()) {
        outer.fail("decodes", "a list of objects");
        return decode;
    }
    MemberReader r(value, "decodes[" + std::to_string(index) + "].");
    decode.id = r.integer<std::uint64_t>("id");
    decode.snr_db = r.integer<std::int16_t>("snr_db");
    decode.dt = r.real("dt");
    decode.audio_hz = r.integer<std::uint16_t>("audio_hz");
    decode.message = r.text("message");
    decode.from_call = r.optional_text("from_call");
    decode.to_call = r.optional_text("to_call");
    decode.grid = r.optional_text("grid");
    decode.country = r.optional_text("country");
    MemberReader f(r.object_member("flags"), "decodes[" + std::to_string(index) + "].flags.");
    // A braced list is evaluated from left to right, so the order must be that of the struct's
    // members, and it also decides which failure comes first.
    decode.flags = {f.boolean("is_cq"),    f.boolean("calling_me"),    f.boolean("new_dxcc"),
                    f.boolean("new_grid"), f.boolean("new_band_slot"), f.boolean("worked_before")};
    // Failures climb one level at a time, from the flags to the decode and then to the message.
    // Without both steps a bad nested member would pass unnoticed.
    r.take_failure(f.error());
    outer.take_failure(r.error());
    return decode;
}

// The tag must be a position in kDecoderMessageTags; 6, the ack, is handled by the default case.
// The result means something only while r.error() is empty.
DecoderToPhone read_variant(std::size_t tag, MemberReader& r) {
    switch (tag) {
        case 0: {
            to_phone::Cycle m;
            m.mode = static_cast<Mode>(r.name("mode", kModeNames));
            m.band = r.text("band");
            m.freq_hz = r.integer<std::uint64_t>("freq_hz");
            m.slot_start_ms = r.integer<std::int64_t>("slot_start_ms");
            const Json* decodes = r.find("decodes");
            // A missing or wrongly typed list is noted and the loop skipped. A bad element does
            // not end the loop, though only the first failure is kept.
            if (!decodes || !decodes->is_array()) r.fail("decodes", "a list");
            else
                for (std::size_t i = 0; i < decodes->size(); ++i) m.decodes.push_back(read_decode((*decodes)[i], r, i));
            return m;
        }
        case 1:
            // The values fill the struct by position, so this order must follow its members.
            return to_phone::Waterfall{r.integer<std::int64_t>("slot_start_ms"), r.integer<std::uint16_t>("low_hz"),
                                       r.integer<std::uint16_t>("high_hz"),     r.integer<std::uint16_t>("width"),
                                       r.integer<std::uint16_t>("height"),      r.text("image_b64")};
        case 2: {
            to_phone::Status m;
            m.band = r.text("band");
            m.freq_hz = r.integer<std::uint64_t>("freq_hz");
            m.mode = static_cast<Mode>(r.name("mode", kModeNames));
            m.rig_connected = r.boolean("rig_connected");
            m.tx_enabled = r.boolean("tx_enabled");
            m.transmitting = r.boolean("transmitting");
            m.tx_armed_remote = r.boolean("tx_armed_remote");
            m.decoder_version = r.text("decoder_version");
            return m;
        }
        case 3: {
            to_phone::Alert m;
            m.id = r.integer<std::uint64_t>("id");
            m.reason = static_cast<AlertReason>(r.name("reason", kAlertReasonNames));
            m.call = r.text("call");
            m.detail = r.text("detail");
            m.band = r.text("band");
            m.snr_db = r.integer<std::int16_t>("snr_db");
            return m;
        }
        case 4: {
            to_phone::TxState m;
            m.state = static_cast<TxStateKind>(r.name("state", kTxStateNames));
            m.target_call = r.optional_text("target_call");
            m.message = r.optional_text("message");
            m.reason = r.optional_text("reason");
            return m;
        }
        case 5:
            return to_phone::ControlState{r.optional_text("controller_app_device_id")};
        default: {
            to_phone::Ack m;
            m.cmd_id = r.integer<std::uint64_t>("cmd_id");
            m.ok = r.boolean("ok");
            m.error = r.optional_text("error");
            return m;
        }
    }
}

}  // namespace

// The reverse of the lookup in read_variant, over the same table, so a mode written here reads
// back as itself.
std::string_view mode_name(Mode mode) {
    return kModeNames[static_cast<std::size_t>(mode)];
}

// A ControlState without a controller has index 5 and gives
// {"type":"control_state","controller_app_device_id":null}.
std::string write_decoder_message(const DecoderToPhone& message) {
    std::string out;
    ObjectWriter w(out);
    w.name("type", kDecoderMessageTags[message.index()]);
    std::visit([&](const auto& m) { write_fields(w, m); }, message);
    w.close();
    return out;
}

Result<DecoderToPhone> read_decoder_message(std::string_view json_text) {
    // The false turns off exceptions: malformed text gives a discarded value, which is tested
    // next.
    const Json object = Json::parse(json_text, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return Result<DecoderToPhone>::failure(ErrorCode::invalid_argument, "The message is not a JSON object");
    MemberReader r(object);
    const std::size_t tag = r.name("type", kDecoderMessageTags);
    // This has to come before read_variant, because a failed lookup returns 0 and the message
    // would be read as a cycle. A type that is missing, not a string or unknown gives the same
    // error.
    if (r.error()) return Result<DecoderToPhone>::failure(ErrorCode::invalid_argument, "Unknown message type");
    DecoderToPhone message = read_variant(tag, r);
    // One bad member rejects the whole message. Members are looked up by name, so extra ones are
    // ignored and their order does not matter.
    if (r.error()) return Result<DecoderToPhone>::failure(ErrorCode::invalid_argument, *r.error());
    return message;
}

}  // namespace wyr::remote
