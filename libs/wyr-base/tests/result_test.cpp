#include "wyr/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using wyr::Error;
using wyr::ErrorCode;
using wyr::Result;

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9')
        return Result<int>::failure(ErrorCode::invalid_argument, "not a digit", std::string(1, c));
    return c - '0';
}

// Passes the first failure up unchanged and goes no further.
Result<int> sum_of_digits(const std::string& text, int& read) {
    int sum = 0;
    for (char c : text) {
        WYR_TRY(const int digit, parse_digit(c));
        ++read;
        sum += digit;
    }
    return sum;
}

TEST(Result, HoldsAValueOrAnErrorWithItsCodeTextAndDetails) {
    const Result<int> seven = 7;
    ASSERT_TRUE(seven.ok());
    EXPECT_EQ(seven.value(), 7);

    const Result<int> refused =
        Result<int>::failure(ErrorCode::busy, "The rig is keyed.", {{"retry_ms", 500}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::busy);
    EXPECT_EQ(refused.error().text, "The rig is keyed.");
    EXPECT_EQ(refused.error().details, (nlohmann::json{{"retry_ms", 500}}));

    // Without details there is nothing to send besides the code and the text.
    const Result<> failed = Error{ErrorCode::io, "disk full"};
    EXPECT_TRUE(failed.error().details.is_null());
    EXPECT_TRUE(wyr::success().ok());
}

TEST(Result, TakesAnythingItsValueIsMadeOf) {
    // A command's answer is built from a text, a number or nothing, as its handler returns them.
    const Result<nlohmann::json> text = std::string("done");
    const Result<nlohmann::json> none = nullptr;
    EXPECT_EQ(text.value(), "done");
    EXPECT_TRUE(none.value().is_null());

    // A value that can only move stays movable through the Result.
    Result<std::unique_ptr<int>> owned = std::make_unique<int>(3);
    const std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 3);
}

TEST(Result, TryBindsTheValueOrPassesTheFirstErrorUp) {
    struct Case {
        std::string text;
        bool ok;
        int sum_or_read;  // the sum on success; how many digits were read before the failure
        std::string bad;
    };
    for (const Case& c : std::vector<Case>{
             {"", true, 0, ""}, {"123", true, 6, ""}, {"12x4", false, 2, "x"}, {"y", false, 0, "y"}}) {
        int read = 0;
        const Result<int> sum = sum_of_digits(c.text, read);
        ASSERT_EQ(sum.ok(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(sum.value(), c.sum_or_read) << c.text;
            continue;
        }
        EXPECT_EQ(read, c.sum_or_read) << c.text;
        EXPECT_EQ(sum.error().code, ErrorCode::invalid_argument) << c.text;
        EXPECT_EQ(sum.error().text, "not a digit") << c.text;
        EXPECT_EQ(sum.error().details, c.bad) << c.text;
    }
}

}  // namespace
