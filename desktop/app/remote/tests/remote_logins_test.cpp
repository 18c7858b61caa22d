/*
 * Checks the login lockout and the token set on made-up times, so hours pass without any waiting.
 * The lockout tests feed wrong and right PINs per address and compare the answers, the growing
 * waits and what is kept when many addresses come. The token tests follow issue and use through
 * expiry, the drop at a full set and a failing random source. Times are passed in as milliseconds,
 * and each test builds its own guard or set.
 */
#include "remote_logins.hpp"

#include <gtest/gtest.h>

namespace {

using namespace wyr::remote;

constexpr std::int64_t kSecond = 1000;

// One step of a lockout story on one clock: at `at_s`, `address` tries a PIN (right or wrong)
// and gets the answer the server would give.
struct Step {
    // Fractions allow a try just before a lockout ends, such as 99.9 s against 100 s.
    double at_s;
    const char* address;
    bool right_pin;
    const char* answer;  // "ok", "wrong" or the lockout text
};

// The lock is asked before the PIN is looked at, so a right PIN during a lockout neither gets in
// nor clears the count. The wait that wrong() returns is ignored: the fifth wrong try is still
// answered "wrong", and only the next one sees the lockout text.
std::string attempt(LoginGuard& guard, const Step& step) {
    const auto now = static_cast<std::int64_t>(step.at_s * kSecond);
    if (const auto wait = guard.locked_for(step.address, now)) return lockout_text(*wait);
    if (!step.right_pin) {
        (void)guard.wrong(step.address, now);
        return "wrong";
    }
    guard.right(step.address);
    return "ok";
}

TEST(LoginGuard, LockoutStory) {
    const std::string minute = "Too many wrong PINs. Wait a minute.";
    // The steps run in this order on one guard, so each builds on those before it. The fifth wrong
    // PIN at 40 s locks until 100 s. The one at 104 s locks for 120 s, until 224 s: at 163 s there
    // are 61 s left, rounded up to 2 minutes. The rows point into the string above, which must
    // outlive them.
    const Step steps[] = {
        {0, "192.168.1.9", false, "wrong"},
        {10, "192.168.1.9", false, "wrong"},
        {20, "192.168.1.9", false, "wrong"},
        {30, "192.168.1.9", false, "wrong"},
        {40, "192.168.1.9", false, "wrong"},
        // Five within a minute: the sixth is not looked at, even with the right PIN.
        {41, "192.168.1.9", true, minute.c_str()},
        {99.9, "192.168.1.9", true, minute.c_str()},
        // Another address stays open meanwhile.
        {50, "192.168.1.10", true, "ok"},
        // A minute after the fifth the login is open again, and a wrong PIN starts a new count.
        {100, "192.168.1.9", false, "wrong"},
        {101, "192.168.1.9", false, "wrong"},
        {102, "192.168.1.9", false, "wrong"},
        {103, "192.168.1.9", false, "wrong"},
        {104, "192.168.1.9", false, "wrong"},
        // The second lockout of this address waits twice as long.
        {163, "192.168.1.9", true, "Too many wrong PINs. Wait 2 minutes."},
        {223.9, "192.168.1.9", true, minute.c_str()},
        // The right PIN afterwards forgets the address: its next lockout is a minute again.
        {224, "192.168.1.9", true, "ok"},
        {230, "192.168.1.9", false, "wrong"},
        {231, "192.168.1.9", false, "wrong"},
        {232, "192.168.1.9", false, "wrong"},
        {233, "192.168.1.9", false, "wrong"},
        {234, "192.168.1.9", false, "wrong"},
        {235, "192.168.1.9", true, minute.c_str()},
        {294, "192.168.1.9", true, "ok"},
    };
    LoginGuard guard;
    for (const Step& step : steps) EXPECT_EQ(attempt(guard, step), step.answer) << "at " << step.at_s << " s";
}

TEST(LoginGuard, WrongPinsAMinuteApartNeverLock) {
    LoginGuard guard;
    for (int i = 0; i < 20; ++i) {
        // Tries exactly 60 s apart never add up to five within a minute.
        EXPECT_FALSE(guard.wrong("10.0.0.2", i * 60 * kSecond)) << i;
        EXPECT_FALSE(guard.locked_for("10.0.0.2", i * 60 * kSecond + 1));
    }
}

TEST(LoginGuard, WaitDoublesUpToAnHour) {
    LoginGuard guard;
    std::int64_t now = 0;
    std::vector<std::int64_t> waits;
    for (int lockout = 0; lockout < 9; ++lockout) {
        std::optional<std::int64_t> wait;
        // Only the fifth call's result is kept, the one that starts the lockout.
        for (int i = 0; i < 5; ++i) wait = guard.wrong("10.0.0.3", now + i);
        ASSERT_TRUE(wait);
        waits.push_back(*wait / kSecond);
        // The lockout counts from the fifth try at now + 4 ms, so 10 ms past the wait is just
        // after its end.
        now += *wait + 10;
    }
    // After 1920 s doubling would give 3840 s, which the cap cuts to 3600 s.
    EXPECT_EQ(waits, (std::vector<std::int64_t>{60, 120, 240, 480, 960, 1920, 3600, 3600, 3600}));
    EXPECT_EQ(lockout_text(3600 * kSecond), "Too many wrong PINs. Wait an hour.");
    EXPECT_EQ(lockout_text(61 * kSecond), "Too many wrong PINs. Wait 2 minutes.");
}

TEST(LoginGuard, ManyAddressesStayBounded) {
    LoginGuard guard(LoginGuard::Limits{.addresses = 8});
    for (int i = 0; i < 100; ++i) (void)guard.wrong("10.0.1." + std::to_string(i), 0);
    // The table of 8 is full of older addresses by now. The newcomer locks only if its count
    // survives all five tries.
    for (int i = 0; i < 5; ++i) (void)guard.wrong("10.0.2.1", i);
    EXPECT_TRUE(guard.locked_for("10.0.2.1", 10)) << "the newest address is kept";
}

// Each call fills the bytes with the next number, so the tokens differ but stay predictable.
std::optional<std::array<unsigned char, 24>> counting_bytes() {
    static unsigned char n = 0;
    std::array<unsigned char, 24> bytes{};
    bytes.fill(++n);
    return bytes;
}

TEST(TokenSet, TokensAreHexAndExpireUnused) {
    TokenSet tokens;
    const auto token = tokens.issue(system_token_bytes, 0);
    ASSERT_TRUE(token);
    // 24 random bytes at two hex digits each.
    EXPECT_EQ(token->size(), 48U);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*token, *tokens.issue(system_token_bytes, 0));

    const std::int64_t hours12 = 12LL * 3600 * kSecond;
    // Each use restarts the 12 hours. The second use comes 12 h less 1 ms after the first and
    // passes; the third comes exactly 12 h after the second and fails.
    EXPECT_TRUE(tokens.use(*token, hours12 - 1)) << "a use keeps it fresh";
    EXPECT_TRUE(tokens.use(*token, 2 * hours12 - 2));
    EXPECT_FALSE(tokens.use(*token, 3 * hours12 - 2)) << "12 h unused";
    EXPECT_FALSE(tokens.use(token->substr(0, 47), 0));
    EXPECT_FALSE(tokens.use("", 0));
}

TEST(TokenSet, SeventeenthLoginDropsTheOneUnusedLongest) {
    TokenSet tokens;
    std::vector<std::string> issued;
    for (int i = 0; i < 16; ++i) issued.push_back(*tokens.issue(counting_bytes, i));
    // This moves the first token's last use from 0 to 100, which leaves issued[1], last touched at
    // 1, as the oldest when the seventeenth arrives.
    EXPECT_TRUE(tokens.use(issued[0], 100)) << "the first is in use";
    const auto newest = tokens.issue(counting_bytes, 200);
    EXPECT_EQ(tokens.size(), 16U);
    EXPECT_TRUE(tokens.use(*newest, 201));
    EXPECT_TRUE(tokens.use(issued[0], 201));
    EXPECT_FALSE(tokens.use(issued[1], 201)) << "unused longest";
    EXPECT_TRUE(tokens.use(issued[2], 201));
}

TEST(TokenSet, FailedRandomSourceIssuesNothing) {
    TokenSet tokens;
    // An empty result from the source must give no token and leave no entry behind.
    EXPECT_FALSE(tokens.issue([] { return std::optional<std::array<unsigned char, 24>>{}; }, 0));
    EXPECT_EQ(tokens.size(), 0U);
}

}  // namespace
