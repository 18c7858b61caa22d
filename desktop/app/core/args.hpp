#pragma once
// Typed readers of a command's argument object.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wyr {

using Json = nlohmann::json;

// The reasons of a member that does not read as `expected` ("a string", "u16", ...), naming
// what was found as the front end's JSON reader does: "invalid type: string \"x\", expected
// a boolean" for a wrong JSON type, "invalid value: integer `-1`, expected u16" for a number
// out of the type's range.
std::string invalid_type_reason(const Json& found, std::string_view expected);
std::string invalid_value_reason(const Json& found, std::string_view expected);

// "invalid args `{key}` for command `{command}`: {reason}", the text of every argument error.
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view reason);

// Thrown by the argument readers; the dispatcher answers its text and the
// handler goes no further. Handlers therefore read all their arguments first.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the members of a command's argument object (or of a record inside it)
// by key and converts them to the parameter's type, refusing a missing,
// mistyped or out-of-range member with the text the front end is shown.
// Optional readers take a missing key and null alike as "no value".
class Args {
public:
    // The top-level argument object of `command`; a body that is not an
    // object has no members, so every required key is missing.
    Args(std::string command, Json body);

    std::string text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::uint8_t u8(std::string_view key) const;
    std::uint16_t u16(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
    std::int32_t i32(std::string_view key) const;
    std::uint64_t u64(std::string_view key) const;
    std::int64_t i64(std::string_view key) const;
    double number(std::string_view key) const;

    std::optional<std::string> opt_text(std::string_view key) const;
    std::optional<bool> opt_boolean(std::string_view key) const;
    std::optional<std::uint8_t> opt_u8(std::string_view key) const;
    std::optional<std::uint16_t> opt_u16(std::string_view key) const;
    std::optional<std::uint32_t> opt_u32(std::string_view key) const;
    std::optional<std::int32_t> opt_i32(std::string_view key) const;
    std::optional<std::uint64_t> opt_u64(std::string_view key) const;
    std::optional<std::int64_t> opt_i64(std::string_view key) const;
    std::optional<double> opt_number(std::string_view key) const;

    // A required record (a JSON object) whose fields are read with the same
    // readers; `type_name` names the record in a mismatch ("struct CatConfig").
    Args record(std::string_view key, std::string_view type_name) const;
    // A required record sent as an object, or as an array of its values in the order of
    // `fields`; an array longer than `fields` or shorter than `min_values` is refused. An
    // array's values read as the object's members of those names (nulls included).
    Args record(std::string_view key, std::string_view type_name, std::span<const std::string_view> fields,
                std::size_t min_values) const;
    // Whether the member is there at all (null included), for fields whose absence means a
    // default but whose null is refused.
    bool has(std::string_view key) const;
    // A required member handed over as it stands, for arguments read by their
    // own rules (lists, tuples).
    const Json& raw(std::string_view key) const;
    // Element `index` of the list member `key`, as the only member `key` of a record read like
    // this one, so that its refusals name the same argument and command.
    Args list_element(std::string_view key, std::size_t index) const;
    // Refuses the member `key` with `detail` ("unknown variant ..."), phrased
    // like every other argument error of this command.
    [[noreturn]] void refuse(std::string_view key, std::string_view detail) const;

private:
    Args(std::string command, std::string record_key, Json body);
    template <class T>
    T read(std::string_view key, const Json& member) const;
    template <class T>
    T required(std::string_view key) const;
    template <class T>
    std::optional<T> optional(std::string_view key) const;
    const Json* find(std::string_view key) const;
    [[noreturn]] void missing(std::string_view key) const;

    std::string command_;
    // Empty for the top-level object; else the key of the record being read.
    std::string record_key_;
    Json body_;
};

}  // namespace wyr
