#pragma once
// The connectivity check: a plain TCP connection to port 443 of the maker's host and then of a
// public address, nothing sent and no TLS; a completed connection is all that counts.
#include <chrono>
#include <cstdint>
#include <vector>

#include "maker_site.hpp"
#include "wyr/result.hpp"

namespace wyr {

inline constexpr std::string_view kNoInternet = "No internet connection";
inline constexpr std::chrono::milliseconds kConnectTimeout{4000};

// The maker's host (when the build or WYR_SERVICE_ENDPOINTS names one), then the public address.
std::vector<HostPort> connectivity_targets();

// The whole milliseconds from the start until the first target connected, name look-ups and
// failed attempts included. Only the first address a target resolves to is tried. Failure
// (offline): kNoInternet.
Result<std::uint64_t> net_check_blocking(const std::vector<HostPort>& targets,
                                         std::chrono::milliseconds connect_timeout = kConnectTimeout);

}  // namespace wyr
