#pragma once
// The value-or-reason type every fallible helper of the back end answers.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace wyr {

// A value, or the user-facing text that says why there is none.
template <class T = std::monostate>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    static Result failure(std::string text) {
        Result result;
        result.error_ = std::move(text);
        return result;
    }
    bool ok() const { return value_.has_value(); }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    const std::string& error() const { return error_; }

private:
    Result() = default;
    std::optional<T> value_;
    std::string error_;
};

inline Result<> success() {
    return std::monostate{};
}

}  // namespace wyr
