#pragma once
// The solar data feed's XML document: flux, A and K index, sunspots, its time stamp and the
// day and night conditions of each band group.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wyr::wire::services {

struct SolarBand {
    std::string name;  // as the feed gives it ("80m-40m", ...)
    std::optional<std::string> day;
    std::optional<std::string> night;
    bool operator==(const SolarBand&) const = default;
};

struct SolarData {
    // In the order in which each band name first occurs.
    std::vector<SolarBand> bands;
    std::optional<std::string> updated;
    std::optional<float> flux;
    std::optional<std::int32_t> a_index;
    std::optional<float> k_index;
    std::optional<std::int32_t> sunspots;
};

// Nothing when the text has no "<solardata>". A value missing or unreadable is absent; a later
// day or night value of a band replaces an earlier one.
std::optional<SolarData> parse_solar_xml(std::string_view text);

}  // namespace wyr::wire::services
