/*
 * Turns the members of a JSON argument object into typed C++ values, or throws an ArgumentError
 * whose text names the argument and the command. The typed readers go through required or
 * optional, which look the key up with find and pass the member to read for the type and range
 * check. Refusals end in refuse, which decides which key is blamed. record and list_element wrap a
 * nested piece in a new Args that carries the command and the blamed key along, so nested values
 * go through the same checks.
 */
#include "args.hpp"

#include <charconv>
#include <type_traits>
#include <utility>

namespace wyr {
namespace {

// How a mismatch names what was found (the JSON reader's wording of the front end).
std::string describe(const Json& member) {
    switch (member.type()) {
        case Json::value_t::boolean:
            return member.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + member.dump() + "`";
        case Json::value_t::number_float: {
            // Shortest digits that read back the same, never in exponent form,
            // and always with a fraction so that 10.0 does not pass for 10.
            char digits[400];
            // The result's error code is not looked at because 400 characters hold any finite
            // double in fixed form: the largest has 309 digits before the point, and the smallest
            // ones need somewhat over 320 after it.
            const auto end =
                std::to_chars(digits, digits + sizeof digits, member.get<double>(), std::chars_format::fixed)
                    .ptr;
            std::string text(digits, end);
            if (text.find('.') == std::string::npos) text += ".0";
            return "floating point `" + text + "`";
        }
        case Json::value_t::string:
            // dump supplies the quotes and escapes, so a line break inside the text shows as \n
            // and the message stays on one line.
            return "string " + member.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "byte array";
        case Json::value_t::null:
        case Json::value_t::discarded:
            break;
    }
    return "null";
}

// Gives the name a refusal shows for T. The static_assert depends on T, so it stops the build only
// when a reader is instantiated for a type that has no branch here, not whenever the template is
// parsed.
template <class T>
constexpr const char* wanted() {
    if constexpr (std::is_same_v<T, std::string>)
        return "a string";
    else if constexpr (std::is_same_v<T, bool>)
        return "a boolean";
    else if constexpr (std::is_same_v<T, double>)
        return "f64";
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return "i32";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return "i64";
    else
        static_assert(!sizeof(T), "no reader for this type");
}

}  // namespace

std::string invalid_type_reason(const Json& found, std::string_view expected) {
    return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value_reason(const Json& found, std::string_view expected) {
    return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

// Leaves record_key_ empty, which is how refuse, missing and record recognise the top-level
// object.
Args::Args(std::string command, Json body) : command_(std::move(command)), body_(std::move(body)) {}

Args::Args(std::string command, std::string record_key, Json body)
    : command_(std::move(command)), record_key_(std::move(record_key)), body_(std::move(body)) {}

// Returns null for an absent key or a body that is not an object. A member holding JSON null is
// still found, so callers that treat null as absent must test for it. The pointer leads into body_
// and is good only while this Args lives.
const Json* Args::find(std::string_view key) const {
    if (!body_.is_object()) return nullptr;
    const auto it = body_.find(key);
    return it == body_.end() ? nullptr : &*it;
}

// Inside a record the record's key replaces the field's: a bad `port` read from the record
// `config` is reported as `config`. The detail therefore has to name the field itself where that
// matters, as missing does.
void Args::refuse(std::string_view key, std::string_view detail) const {
    const std::string_view argument = record_key_.empty() ? key : std::string_view(record_key_);
    throw ArgumentError(argument_error_text(command_, argument, detail));
}

// The wording depends on the level: an absent `port` gives "command x missing required key port"
// at the top, but "missing field `port`" inside a record. It does not return, so callers may use
// the member right after their null check.
void Args::missing(std::string_view key) const {
    const std::string name(key);
    if (record_key_.empty()) refuse(key, "command " + command_ + " missing required key " + name);
    refuse(key, "missing field `" + name + "`");
}

// Checks the JSON type before calling get, since get alone would turn 1.5 into 1 for an integer
// type, or throw the JSON library's own exception where callers expect an ArgumentError.
template <class T>
T Args::read(std::string_view key, const Json& member) const {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!member.is_string()) refuse(key, invalid_type_reason(member, wanted<T>()));
        return member.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!member.is_boolean()) refuse(key, invalid_type_reason(member, wanted<T>()));
        return member.get<bool>();
    } else if constexpr (std::is_same_v<T, double>) {
        // Integers pass too, so 10 reads as 10.0; only the integer readers are strict about how a
        // number is written.
        if (!member.is_number()) refuse(key, invalid_type_reason(member, wanted<T>()));
        return member.get<double>();
    } else {
        // Integers: a number written with a fraction or an exponent is a float
        // to the JSON reader and is refused like any other wrong type.
        if (!member.is_number_integer()) refuse(key, invalid_type_reason(member, wanted<T>()));
        // The parser stores non-negative integers as unsigned and negative ones as signed, so the
        // value is fetched in its stored form first; a u64 above the i64 maximum survives that
        // way. std::in_range compares by value: 300 fails for u8, and -1 fails for u16 instead of
        // wrapping to 65535.
        const bool in_range = member.is_number_unsigned() ? std::in_range<T>(member.get<std::uint64_t>())
                                                          : std::in_range<T>(member.get<std::int64_t>());
        if (!in_range) {
            refuse(key, invalid_value_reason(member, wanted<T>()));
        }
        return member.is_number_unsigned() ? static_cast<T>(member.get<std::uint64_t>())
                                           : static_cast<T>(member.get<std::int64_t>());
    }
}

// A member that is null counts as present here, so it reaches read and is refused as a wrong type
// ("invalid type: null, expected u16"), not as missing.
template <class T>
T Args::required(std::string_view key) const {
    const Json* member = find(key);
    if (member == nullptr) missing(key);
    return read<T>(key, *member);
}

// Only absence and null give an empty result. A member that is there with a wrong type or range is
// refused just as in required, so a bad value never passes for "not given".
template <class T>
std::optional<T> Args::optional(std::string_view key) const {
    const Json* member = find(key);
    if (member == nullptr || member->is_null()) return std::nullopt;
    return read<T>(key, *member);
}

// The templates are defined in this file alone, so the header offers these fixed wrappers and each
// one instantiates the reader it needs. A new type needs a wrapper here and a branch in wanted.
std::string Args::text(std::string_view key) const {
    return required<std::string>(key);
}
bool Args::boolean(std::string_view key) const {
    return required<bool>(key);
}
std::uint8_t Args::u8(std::string_view key) const {
    return required<std::uint8_t>(key);
}
std::uint16_t Args::u16(std::string_view key) const {
    return required<std::uint16_t>(key);
}
std::uint32_t Args::u32(std::string_view key) const {
    return required<std::uint32_t>(key);
}
std::int32_t Args::i32(std::string_view key) const {
    return required<std::int32_t>(key);
}
std::uint64_t Args::u64(std::string_view key) const {
    return required<std::uint64_t>(key);
}
std::int64_t Args::i64(std::string_view key) const {
    return required<std::int64_t>(key);
}
double Args::number(std::string_view key) const {
    return required<double>(key);
}

std::optional<std::string> Args::opt_text(std::string_view key) const {
    return optional<std::string>(key);
}
std::optional<bool> Args::opt_boolean(std::string_view key) const {
    return optional<bool>(key);
}
std::optional<std::uint8_t> Args::opt_u8(std::string_view key) const {
    return optional<std::uint8_t>(key);
}
std::optional<std::uint16_t> Args::opt_u16(std::string_view key) const {
    return optional<std::uint16_t>(key);
}
std::optional<std::uint32_t> Args::opt_u32(std::string_view key) const {
    return optional<std::uint32_t>(key);
}
std::optional<std::int32_t> Args::opt_i32(std::string_view key) const {
    return optional<std::int32_t>(key);
}
std::optional<std::uint64_t> Args::opt_u64(std::string_view key) const {
    return optional<std::uint64_t>(key);
}
std::optional<std::int64_t> Args::opt_i64(std::string_view key) const {
    return optional<std::int64_t>(key);
}
std::optional<double> Args::opt_number(std::string_view key) const {
    return optional<double>(key);
}

Args Args::record(std::string_view key, std::string_view type_name) const {
    const Json& member = raw(key);
    if (!member.is_object()) refuse(key, invalid_type_reason(member, type_name));
    // Fields of a record are reported under the record's own argument key.
    const std::string argument = record_key_.empty() ? std::string(key) : record_key_;
    // A record within a record keeps the outermost key, so fields of `b` inside `a` are still
    // reported under `a`. The member is copied, so the result does not depend on this Args staying
    // alive.
    return Args(command_, argument, member);
}

Args Args::record(std::string_view key, std::string_view type_name, std::span<const std::string_view> fields,
                  std::size_t min_values) const {
    const Json& member = raw(key);
    // Whatever is not an array goes to the object form, which also refuses the remaining types.
    if (!member.is_array()) return record(key, type_name);
    const std::size_t count = member.size();
    // With three fields and a minimum of two, four values give "invalid length 4, expected ...
    // with at most 3 elements" and one value gives "at least 2 elements". When the minimum equals
    // the number of fields, both cases say "with 3 elements".
    if (count > fields.size() || count < min_values) {
        std::string expected = std::string(type_name) + " with ";
        if (min_values == fields.size()) {
            expected += std::to_string(fields.size()) + " elements";
        } else if (count > fields.size()) {
            expected += "at most " + std::to_string(fields.size()) + " elements";
        } else {
            expected += "at least " + std::to_string(min_values) + " elements";
        }
        refuse(key, "invalid length " + std::to_string(count) + ", expected " + expected);
    }
    Json named = Json::object();
    // Fields past the end of a short array get no member at all: two values for three fields leave
    // the third absent, so has is false for it, an optional reader gives no value and a required
    // one reports a missing field.
    for (std::size_t i = 0; i < count; ++i) named[std::string(fields[i])] = member[i];
    const std::string argument = record_key_.empty() ? std::string(key) : record_key_;
    return Args(command_, argument, std::move(named));
}

bool Args::has(std::string_view key) const {
    return find(key) != nullptr;
}

// The caller must have checked that the member is an array and that index is below its size: at
// throws the JSON library's exception otherwise, not an ArgumentError. record_key_ is passed on
// unchanged, so at the top level it stays empty and refusals name `key`.
Args Args::list_element(std::string_view key, std::size_t index) const {
    return Args(command_, record_key_, Json{{std::string(key), raw(key).at(index)}});
}

// The reference points into body_, so it must not outlive this Args.
const Json& Args::raw(std::string_view key) const {
    const Json* member = find(key);
    if (member == nullptr) missing(key);
    return *member;
}

}  // namespace wyr
