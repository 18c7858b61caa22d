#pragma once
// Whether a callsign belongs to a WYRlog member: no key, only the call goes to the server, and
// a 429 pauses every lookup of the process for ten minutes.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "wyrlog_client.hpp"
#include "wyr/result.hpp"

namespace wyr::logbook {

inline constexpr std::string_view kLookupsPaused = "WYRlog says too many lookups; waiting a few minutes.";

// The call trimmed and in upper case; none when empty or holding anything but A-Z, 0-9, "/".
std::optional<std::string> lookup_call(std::string_view typed);

// The member record of a reply: {call, name, city, country, grid, licence_class, licence_year,
// qsl, member_no, member_since, awards, address, profile}; null without a text "callsign".
Json lookup_record(const Json& reply);

class WyrlogLookup {
public:
    WyrlogLookup(WyrlogAgent agent, std::function<std::int64_t()> now_secs);

    // null when the call is no member (or not a call at all); failure texts as the operator
    // reads them. Blocking.
    Result<Json> lookup(std::string_view server, std::string_view typed_call);

private:
    const WyrlogAgent agent_;
    const std::function<std::int64_t()> now_secs_;
    // Guards paused_until_, held only to compare or set it.
    std::mutex mutex_;
    std::int64_t paused_until_ = 0;
};

}  // namespace wyr::logbook
