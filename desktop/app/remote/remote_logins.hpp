#pragma once
// Who may use the remote screen: the wrong-PIN lockout per source address and the tokens
// handed out by logins. Times are the caller's steady milliseconds, so tests turn a clock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wyr::remote {

// Five wrong PINs, each less than a minute after the one before, close the login of that
// address for a minute; each further lockout of the same address doubles the wait, up to an
// hour. The right PIN forgets the address. Other addresses are not affected.
class LoginGuard {
public:
    struct Limits {
        std::uint32_t wrong_pins = 5;
        std::int64_t window_ms = 60'000;
        std::int64_t first_wait_ms = 60'000;
        std::int64_t longest_wait_ms = 3'600'000;
        // Addresses remembered at most; the ones neither locked nor counting go first.
        std::size_t addresses = 4096;
    };

    LoginGuard() : LoginGuard(Limits{}) {}
    explicit LoginGuard(Limits limits) : limits_(limits) {}

    // The milliseconds this address must still wait, or none when it may try a PIN.
    std::optional<std::int64_t> locked_for(const std::string& address, std::int64_t now_ms);
    // A wrong PIN: gives the wait when this one closed the login (the caller logs it).
    std::optional<std::int64_t> wrong(const std::string& address, std::int64_t now_ms);
    void right(const std::string& address);

private:
    struct Record {
        std::uint32_t wrong_count = 0;
        std::optional<std::int64_t> last_wrong_ms;
        std::uint32_t lockouts = 0;
        std::int64_t locked_until_ms = 0;
    };
    void forget_idle(std::int64_t now_ms);

    const Limits limits_;
    // Guards records_: logins of several connections run at once.
    std::mutex mutex_;
    std::map<std::string, Record> records_;
};

// "Too many wrong PINs. Wait a minute." for the first lockout, then the wait in minutes.
std::string lockout_text(std::int64_t wait_ms);

// 24 random bytes, or none when the system's random sources fail.
using TokenBytes = std::function<std::optional<std::array<unsigned char, 24>>()>;
// The system's random source, then getrandom(2) when that fails.
std::optional<std::array<unsigned char, 24>> system_token_bytes();

// The tokens of this server's logins: each expires after 12 h unused, and at most 16 are kept
// (a 17th login drops the one unused longest, whose page then returns to the login form).
class TokenSet {
public:
    struct Limits {
        std::int64_t unused_ms = 12LL * 3600 * 1000;
        std::size_t tokens = 16;
    };

    TokenSet() : TokenSet(Limits{}) {}
    explicit TokenSet(Limits limits) : limits_(limits) {}

    // A new token of 48 lower-case hex digits, or none when the random source failed.
    std::optional<std::string> issue(const TokenBytes& random, std::int64_t now_ms);
    // Whether the token is one of ours and still fresh; a match counts as a use.
    bool use(std::string_view token, std::int64_t now_ms);
    std::size_t size();

private:
    struct Entry {
        std::string token;
        std::int64_t last_used_ms;
    };
    const Limits limits_;
    // Guards tokens_: logins, sends and polls of several connections.
    std::mutex mutex_;
    std::vector<Entry> tokens_;
};

}  // namespace wyr::remote
