#pragma once
// PSK Reporter's answer to a query: the reception reports of the stations that heard us.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wyr::wire::services {

struct PskReport {
    std::string receiver;  // never empty
    std::string locator;
    std::uint64_t freq_hz = 0;
    std::int64_t time_s = 0;  // Unix seconds
    std::string mode;
    std::optional<std::int32_t> snr;
    bool operator==(const PskReport&) const = default;
};

// Every receptionReport element that names its receiver, in document order; a value missing
// or unreadable is empty, 0 or absent. A text without reports gives none.
std::vector<PskReport> parse_psk_reports(std::string_view text);

}  // namespace wyr::wire::services
