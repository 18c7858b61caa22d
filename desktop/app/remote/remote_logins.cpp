/*
 * Keeps two mutex-guarded tables in memory: failed PIN tries by source address, and the tokens
 * handed out by logins. A login asks locked_for first and then reports wrong or right; after the
 * right PIN it takes a token from issue, which later requests present to use. Nothing runs on a
 * timer: entries age when a call compares them with its now_ms.
 */
#include "remote_logins.hpp"

#include <sys/random.h>

#include <algorithm>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace wyr::remote {

std::optional<std::int64_t> LoginGuard::locked_for(const std::string& address, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    const auto found = records_.find(address);
    if (found == records_.end() || found->second.locked_until_ms <= now_ms) return std::nullopt;
    return found->second.locked_until_ms - now_ms;
}

std::optional<std::int64_t> LoginGuard::wrong(const std::string& address, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    if (records_.size() >= limits_.addresses && !records_.contains(address)) forget_idle(now_ms);
    Record& record = records_[address];
    // The gap since the last wrong PIN is what counts, not the time since the first, so tries 59 s
    // apart still add up under the default limits.
    if (record.last_wrong_ms && now_ms - *record.last_wrong_ms >= limits_.window_ms) record.wrong_count = 0;
    ++record.wrong_count;
    record.last_wrong_ms = now_ms;
    if (record.wrong_count < limits_.wrong_pins) return std::nullopt;
    record.wrong_count = 0;
    // With the defaults the waits run 60 s, 120 s, 240 s and so on; the seventh would be 3840 s
    // and is cut to 3600 s. The cap of 16 keeps the shift within 64 bits however often the address
    // is locked.
    const std::uint32_t doublings = std::min<std::uint32_t>(record.lockouts, 16);
    ++record.lockouts;
    const std::int64_t wait = std::min(limits_.first_wait_ms << doublings, limits_.longest_wait_ms);
    record.locked_until_ms = now_ms + wait;
    return wait;
}

void LoginGuard::right(const std::string& address) {
    std::lock_guard lock(mutex_);
    records_.erase(address);
}

void LoginGuard::forget_idle(std::int64_t now_ms) {
    std::erase_if(records_, [&](const auto& entry) {
        const Record& r = entry.second;
        return r.locked_until_ms <= now_ms && (!r.last_wrong_ms || now_ms - *r.last_wrong_ms >= limits_.window_ms);
    });
    // A flood of addresses each counting wrong PINs: keep the map bounded all the same.
    while (records_.size() >= limits_.addresses) records_.erase(records_.begin());
}

std::string lockout_text(std::int64_t wait_ms) {
    // Rounds up to whole minutes: 60,000 ms gives 1, 60,001 ms gives 2.
    const std::int64_t minutes = (wait_ms + 59'999) / 60'000;
    if (minutes <= 1) return "Too many wrong PINs. Wait a minute.";
    if (minutes >= 60) return "Too many wrong PINs. Wait an hour.";
    return fmt::format("Too many wrong PINs. Wait {} minutes.", minutes);
}

std::optional<std::array<unsigned char, 24>> system_token_bytes() {
    std::array<unsigned char, 24> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1) return bytes;
    if (getrandom(bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) return bytes;
    return std::nullopt;
}

std::optional<std::string> TokenSet::issue(const TokenBytes& random, std::int64_t now_ms) {
    const auto bytes = random();
    if (!bytes) return std::nullopt;
    std::string hex;
    hex.reserve(48);
    for (unsigned char b : *bytes) hex += fmt::format("{:02x}", b);
    std::lock_guard lock(mutex_);
    // Expired tokens go first, so a live one is dropped only when the table is still full.
    std::erase_if(tokens_, [&](const Entry& e) { return now_ms - e.last_used_ms >= limits_.unused_ms; });
    if (tokens_.size() >= limits_.tokens) {
        tokens_.erase(std::min_element(tokens_.begin(), tokens_.end(), [](const Entry& a, const Entry& b) {
            return a.last_used_ms < b.last_used_ms;
        }));
    }
    tokens_.push_back({hex, now_ms});
    return hex;
}

bool TokenSet::use(std::string_view token, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    bool found = false;
    // Every kept token is compared in full, so the time says nothing about which one came close.
    for (Entry& e : tokens_) {
        // CRYPTO_memcmp reads the same length from both sides, so the sizes must be equal before
        // it runs.
        if (token.size() == e.token.size() && CRYPTO_memcmp(token.data(), e.token.data(), token.size()) == 0 &&
            now_ms - e.last_used_ms < limits_.unused_ms) {
            e.last_used_ms = now_ms;
            found = true;
        }
    }
    return found;
}

std::size_t TokenSet::size() {
    std::lock_guard lock(mutex_);
    return tokens_.size();
}

}  // namespace wyr::remote
