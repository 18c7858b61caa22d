/*
 * Checks the launch token, the Host and Origin rules, the start address and the query reader as
 * plain functions, with no server running.
 */
#include "bridge_access.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LaunchToken, Is256RandomBitsInHex) {
    const std::string a = wyr::make_launch_token();
    const std::string b = wyr::make_launch_token();
    // 256 bits at 4 bits per hex digit make 64 characters.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(LaunchToken, MatchesOnlyTheSameText) {
    const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(wyr::token_matches(token, token));
    std::string last_differs = token;
    // The token ends in "f", so this changes the last character alone; a comparison that stopped
    // early would miss it.
    last_differs.back() = '0';
    EXPECT_FALSE(wyr::token_matches(token, last_differs));
    // 63 and 65 characters: neither text may pass for being a prefix of the other.
    EXPECT_FALSE(wyr::token_matches(token, token.substr(0, 63)));
    EXPECT_FALSE(wyr::token_matches(token, token + "0"));
    EXPECT_FALSE(wyr::token_matches(token, ""));
    // A server without a token lets nobody in, not everybody.
    EXPECT_FALSE(wyr::token_matches("", ""));
}

TEST(BridgeAccess, OnlyOurLoopbackAddressAndPort) {
    struct Case {
        const char* host;
        const char* origin;
        bool allowed;
    };
    // Host and origin of a row share one expected result, so both must be wrong in a refused row.
    // In the sixth, the host has a trailing space and the origin the wrong scheme.
    const Case cases[] = {
        {"127.0.0.1:27310", "http://127.0.0.1:27310", true},
        {"127.0.0.1:27311", "http://127.0.0.1:27311", false},  // another port
        {"localhost:27310", "http://localhost:27310", false},  // a name can be rebound to us
        {"evil.example:27310", "http://evil.example", false},
        {"127.0.0.1", "http://127.0.0.1", false},
        {"127.0.0.1:27310 ", "https://127.0.0.1:27310", false},
        {"", "", false},
        {"[::1]:27310", "null", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wyr::host_allowed(c.host, 27310), c.allowed) << c.host;
        EXPECT_EQ(wyr::origin_allowed(c.origin, 27310), c.allowed) << c.origin;
    }
}

TEST(BridgeAccess, StartAddressCarriesTheTokenInTheFragment) {
    EXPECT_EQ(wyr::start_address(27310, "abc"), "http://127.0.0.1:27310/#token=abc");
}

TEST(BridgeAccess, ReadsQueryParameters) {
    EXPECT_EQ(wyr::query_param("/bridge?token=abc", "token"), "abc");
    EXPECT_EQ(wyr::query_param("/bridge?x=1&token=abc&y", "token"), "abc");
    // The name must match as a whole, and a parameter without "=" reads as empty, just like a
    // missing one.
    EXPECT_EQ(wyr::query_param("/bridge?xtoken=abc", "token"), "");
    EXPECT_EQ(wyr::query_param("/bridge?token", "token"), "");
    EXPECT_EQ(wyr::query_param("/bridge", "token"), "");
}

}  // namespace
