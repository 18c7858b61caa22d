/*
 * Turns JSON from the link view into `StartOpts` or a driver command with the help of field
 * tables. A reader lists its members as `Field` entries, and `read_fields` walks the object and
 * lets the matching entry convert and store each value. The small `..._of` converters check one
 * value's type and range, and `into` ties a converter to the variable it fills. A fault is an
 * `invalid_argument` error that goes straight up, so the caller gets the first one found and never
 * a partly filled record.
 */
#include "link_records.hpp"

#include <array>
#include <functional>
#include <string_view>

#include <fmt/format.h>

#include "args.hpp"
#include "wyr/base64.hpp"

namespace wyr::link_app {
namespace {

using nlohmann::json;

Error fault(std::string text) {
    return Error{ErrorCode::invalid_argument, std::move(text)};
}

Error missing(std::string_view field) {
    return fault(fmt::format("missing field `{}`", field));
}

// The type is tested first because nlohmann's `get` throws on a mismatch, while these converters
// report it as a `Result`. Nothing is coerced: 1 and "true" are type faults.
Result<bool> boolean_of(const json& v) {
    if (!v.is_boolean()) return fault(invalid_type_reason(v, "a boolean"));
    return v.get<bool>();
}

Result<std::string> text_of(const json& v) {
    if (!v.is_string()) return fault(invalid_type_reason(v, "a string"));
    return v.get<std::string>();
}

// Null gives an empty optional, whereas an empty string remains a present, empty value.
Result<std::optional<std::string>> text_or_null(const json& v) {
    if (v.is_null()) return std::optional<std::string>{};
    WYR_TRY(std::string text, text_of(v));
    return std::optional<std::string>(std::move(text));
}

Result<double> number_of(const json& v) {
    if (!v.is_number()) return fault(invalid_type_reason(v, "a number"));
    return v.get<double>();
}

// A plain JSON integer (no fraction, no exponent) within 0..max; `name` is the type the
// fault names ("u8").
Result<std::uint64_t> unsigned_of(const json& v, std::uint64_t max, std::string_view name) {
    if (!v.is_number_integer()) return fault(invalid_type_reason(v, name));
    // The sign is tested before the range: -1 read as unsigned would become 2^64-1 and pass when
    // `max` is UINT64_MAX. With `max` 255, 255 passes, 256 and -1 are value faults, and 4.0 has
    // already failed above as a type fault.
    if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) return fault(invalid_value_reason(v, name));
    if (v.get<std::uint64_t>() > max) return fault(invalid_value_reason(v, name));
    return v.get<std::uint64_t>();
}

Result<std::uint8_t> u8_of(const json& v) {
    WYR_TRY(const std::uint64_t n, unsigned_of(v, 255, "u8"));
    return static_cast<std::uint8_t>(n);
}

Result<std::uint16_t> u16_of(const json& v) {
    WYR_TRY(const std::uint64_t n, unsigned_of(v, 65535, "u16"));
    return static_cast<std::uint16_t>(n);
}

Result<std::optional<std::uint8_t>> u8_or_null(const json& v) {
    if (v.is_null()) return std::optional<std::uint8_t>{};
    WYR_TRY(const std::uint8_t n, u8_of(v));
    return std::optional<std::uint8_t>(n);
}

// Reads one member into its field; a fault stops the record.
using FieldReader = std::function<Result<>(const json&)>;

// The returned reader keeps a reference to `field`, so the target must outlive it; here both stay
// within one reading function. A fault returns before the assignment and leaves the field at its
// earlier value.
template <class T, class Read>
FieldReader into(T& field, Read read) {
    return [&field, read](const json& v) -> Result<> {
        auto value = read(v);
        if (!value.ok()) return value.error();
        field = std::move(value).value();
        return success();
    };
}

// When `required` is false and the member is absent, the reader is not called and its target keeps
// the value it had.
struct Field {
    std::string_view key;
    FieldReader read;
    bool required = false;
};

// Every member of `object` whose key names a field is read as the field says; then the first
// required field (in the list's order) that did not appear is named.
Result<> read_fields(const json& object, const std::vector<Field>& fields, std::string_view skip = {}) {
    // Remembers which fields appeared, since missing ones are looked for only after all members
    // are read. A bad value is therefore reported before an absent member: start options of
    // {"level": "x"} name the string in `level`, not the missing `call`. nlohmann's default object
    // iterates in key order, so of two bad members the alphabetically first is reported.
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, member] : object.items()) {
        if (key == skip) continue;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key) continue;
            if (auto r = fields[i].read(member); !r.ok()) return r;
            seen[i] = true;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i]) return missing(fields[i].key);
    }
    return success();
}

// Serves only the message for an unknown kind; the branches of `read_link_cmd` decide what is
// accepted, so a new kind belongs in both places.
constexpr std::array<std::string_view, 11> kKinds = {"cq",           "call",  "text",       "image",
                                                     "cancel_image", "pause", "disconnect", "abort",
                                                     "max_level",    "lock",  "accept"};

Error unknown_kind(std::string_view kind) {
    std::string expected;
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        // The separator precedes every name but the first, with " or " before the last, so the
        // list ends in "`lock` or `accept`".
        expected += i == 0 ? "" : i + 1 == kKinds.size() ? " or " : ", ";
        expected += fmt::format("`{}`", kKinds[i]);
    }
    return fault(fmt::format("unknown variant `{}`, expected one of {}", kind, expected));
}

Error too_big() {
    return fault(fmt::format("the picture is larger than the {} bytes WYR-Link sends", kMaxPictureBytes));
}

// The Base64 text goes to a local string and is decoded only after all members have been read, so
// a wrong `width` is reported before any decoding. `caption` is the one member that may be left
// out.
Result<link::LinkDriverCmd> read_image(const json& object) {
    std::string data_b64;
    link::cmd::Image image;
    const auto read = read_fields(object,
                                  {{"data_b64", into(data_b64, text_of), true},
                                   {"width", into(image.width, u16_of), true},
                                   {"height", into(image.height, u16_of), true},
                                   {"quality", into(image.quality, u8_of), true},
                                   {"caption", into(image.caption, text_of)}},
                                  "kind");
    if (!read.ok()) return read.error();
    // The encoded size tells an oversized picture before anything is decoded.
    if (data_b64.size() / 4 * 3 > kMaxPictureBytes + 2) return too_big();
    auto bytes = decode_base64(data_b64);
    if (!bytes.ok()) return fault("the picture's data_b64 is not valid Base64: " + bytes.error().text);
    // The estimate above counts padding as data and can be two bytes high, hence its limit of
    // 100002. A picture of 100000 bytes takes 133336 characters, is estimated at 100002 and
    // passes; one of 100001 bytes has the same encoded length, so only this exact count refuses
    // it.
    if (bytes.value().size() > kMaxPictureBytes) return too_big();
    image.bytes.assign(bytes.value().begin(), bytes.value().end());
    return link::LinkDriverCmd(std::move(image));
}

}  // namespace

// Absent optional members keep the defaults of `StartOpts`, such as 250 for `ptt_delay_ms`. Null
// is accepted for `input`, `output` and `lock_level` and is a type fault elsewhere. Only types and
// integer ranges are checked: a `level` of -5 or an unfamiliar `ptt` text is returned as it
// stands.
Result<StartOpts> read_start_opts(const json& value) {
    if (!value.is_object()) return fault(invalid_type_reason(value, "struct StartOpts"));
    StartOpts o;
    const auto read = read_fields(
        value, {
                   {"call", into(o.call, text_of), true},
                   {"locator", into(o.locator, text_of), true},
                   {"input", into(o.input, text_or_null)},
                   {"channel", into(o.channel, text_of)},
                   {"output", into(o.output, text_or_null)},
                   {"level", into(o.level, number_of), true},
                   {"ptt", into(o.ptt, text_of)},
                   {"ptt_delay_ms",
                    into(o.ptt_delay_ms, [](const json& v) { return unsigned_of(v, UINT64_MAX, "u64"); })},
                   {"beacon_hz", into(o.beacon_hz, number_of)},
                   {"max_level", into(o.max_level, u8_of)},
                   {"lock_level", into(o.lock_level, u8_or_null)},
                   {"accept_calls", into(o.accept_calls, boolean_of)},
                   {"id_minutes",
                    into(o.id_minutes, [](const json& v) { return unsigned_of(v, UINT64_MAX, "u64"); })},
               });
    if (!read.ok()) return read.error();
    return o;
}

// `kind` is settled before another member is looked at, and then only the members of that kind are
// read. So {"kind": "disconnect", "img": "x"} is accepted, although "img" would be a type fault
// under "cancel_image".
Result<link::LinkDriverCmd> read_link_cmd(const json& value) {
    if (!value.is_object()) return fault(invalid_type_reason(value, "internally tagged enum LinkCmd"));
    const auto kind_member = value.find("kind");
    if (kind_member == value.end()) return missing("kind");
    WYR_TRY(const std::string kind, text_of(*kind_member));
    namespace cmd = link::cmd;
    // The variant's fields from the members beside "kind".
    const auto read = [&value](std::vector<Field> fields) { return read_fields(value, fields, "kind"); };
    if (kind == "cq") {
        bool on = false;
        if (auto r = read({{"on", into(on, boolean_of), true}}); !r.ok()) return r.error();
        return on ? link::LinkDriverCmd(cmd::StartCq{}) : link::LinkDriverCmd(cmd::StopCq{});
    }
    if (kind == "call") {
        cmd::Call c;
        if (auto r = read({{"call", into(c.callsign, text_of), true}}); !r.ok()) return r.error();
        return link::LinkDriverCmd(std::move(c));
    }
    if (kind == "text") {
        cmd::Text c;
        if (auto r = read({{"text", into(c.text, text_of), true}}); !r.ok()) return r.error();
        return link::LinkDriverCmd(std::move(c));
    }
    if (kind == "image") return read_image(value);
    if (kind == "cancel_image") {
        cmd::CancelImage c;
        if (auto r = read({{"img", into(c.img, u8_of), true}}); !r.ok()) return r.error();
        return link::LinkDriverCmd(c);
    }
    if (kind == "pause") {
        cmd::Pause c;
        if (auto r = read({{"on", into(c.on, boolean_of), true}}); !r.ok()) return r.error();
        return link::LinkDriverCmd(c);
    }
    if (kind == "disconnect") return link::LinkDriverCmd(cmd::Disconnect{});
    if (kind == "abort") return link::LinkDriverCmd(cmd::Abort{});
    if (kind == "max_level") {
        cmd::MaxLevel c;
        if (auto r = read({{"level", into(c.level, u8_of), true}}); !r.ok()) return r.error();
        return link::LinkDriverCmd(c);
    }
    if (kind == "lock") {
        cmd::Lock c;
        // `level` is not marked required: null stores an empty value, while an absent member
        // leaves the command's own initial value.
        if (auto r = read({{"level", into(c.level, u8_or_null)}}); !r.ok()) return r.error();
        return link::LinkDriverCmd(c);
    }
    if (kind == "accept") {
        cmd::Accept c;
        if (auto r = read({{"on", into(c.on, boolean_of), true}}); !r.ok()) return r.error();
        return link::LinkDriverCmd(c);
    }
    return unknown_kind(kind);
}

}  // namespace wyr::link_app
