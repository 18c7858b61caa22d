#pragma once
// The one error type and the one value-or-error type of every library and of the back end.
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace wyr {

// What kind of failure it is: callers and the page branch on the code, never on the text.
enum class ErrorCode {
    invalid_argument,  // the caller's input is unusable
    not_found,         // what was asked for does not exist
    busy,              // something else holds it; may work later
    offline,           // the network or the device is not reachable
    http_status,       // a server answered with an error status
    auth,              // refused credentials, or none where some are needed
    io,                // a file, device or stream failed
    internal,          // a fault of the program itself
    not_built,         // the feature is not in this version
    unknown_command,   // no command has this name
};

// The system's own words for an errno value, for error texts.
inline std::string errno_text(int error) {
    return std::generic_category().message(error);
}

// The code as the page receives it.
constexpr std::string_view code_name(ErrorCode code) {
    switch (code) {
        case ErrorCode::invalid_argument: return "invalid_argument";
        case ErrorCode::not_found: return "not_found";
        case ErrorCode::busy: return "busy";
        case ErrorCode::offline: return "offline";
        case ErrorCode::http_status: return "http_status";
        case ErrorCode::auth: return "auth";
        case ErrorCode::io: return "io";
        case ErrorCode::internal: return "internal";
        case ErrorCode::not_built: return "not_built";
        case ErrorCode::unknown_command: return "unknown_command";
    }
    return "internal";
}

// A failure: its kind, the sentence a user reads, and what a caller may need besides
// (a status, a field name, an object the page shows); null when there is nothing more.
struct Error {
    ErrorCode code = ErrorCode::internal;
    std::string text;
    nlohmann::json details = nullptr;
};

// A value, or the Error that says why there is none.
template <class T = std::monostate>
class [[nodiscard]] Result {
public:
    // Anything T is made of, so a handler answering Result<Json> may return a text or nullptr.
    template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> && std::is_constructible_v<T, U&&>)
        Result(U&& value)
        : value_(std::forward<U>(value)) {}
    Result(Error error) : error_(std::move(error)) {}
    static Result failure(ErrorCode code, std::string text, nlohmann::json details = nullptr) {
        return Error{code, std::move(text), std::move(details)};
    }

    bool ok() const { return value_.has_value(); }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const Error& error() const { return error_; }

private:
    std::optional<T> value_;
    Error error_;
};

inline Result<> success() {
    return std::monostate{};
}

}  // namespace wyr

// Passes a failed Result's error up to the caller in one line, or binds its value:
//   WYR_TRY(auto config, read_config(path));
#define WYR_TRY_CONCAT_(a, b) a##b
#define WYR_TRY_WITH_(declaration, expression, name) \
    auto name = (expression);                        \
    if (!name.ok()) return name.error();             \
    declaration = std::move(name).value()
#define WYR_TRY_NAMED_(declaration, expression, counter) \
    WYR_TRY_WITH_(declaration, expression, WYR_TRY_CONCAT_(wyr_try_result_, counter))
#define WYR_TRY(declaration, expression) WYR_TRY_NAMED_(declaration, expression, __COUNTER__)
