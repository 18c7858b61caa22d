/*
 * Extracts solar indices and band conditions from an XML text by searching for tags. The band
 * entries are gathered first, then single elements are looked up by name and passed to a reader
 * for their type. A missing or unreadable value leaves its own field empty and does not fail the
 * rest.
 */
#include "wyr/wire/services/solar_data.hpp"

#include <algorithm>

#include "wyr/wire/ascii_text.hpp"
#include "wyr/wire/services/service_text.hpp"
#include "wyr/wire/services/xml_text.hpp"

namespace wyr::wire::services {
namespace {

// Returns the entry with this name, adding an empty one at the end if there is none. The reference
// holds only until the next band is added, since the vector may then move its elements.
SolarBand& band_named(std::vector<SolarBand>& bands, const std::string& name) {
    const auto found =
        std::find_if(bands.begin(), bands.end(), [&](const SolarBand& b) { return b.name == name; });
    if (found != bands.end()) return *found;
    return bands.emplace_back(SolarBand{name, std::nullopt, std::nullopt});
}

void read_bands(std::string_view text, std::vector<SolarBand>& bands) {
    constexpr std::string_view kOpening = "<band ";
    constexpr std::string_view kClosing = "</band>";
    std::size_t position = 0;
    for (;;) {
        const std::size_t start = text.find(kOpening, position);
        if (start == std::string_view::npos) return;
        const std::size_t tag_end = text.find('>', start);
        if (tag_end == std::string_view::npos) return;
        const std::size_t close = text.find(kClosing, tag_end + 1);
        if (close == std::string_view::npos) return;
        position = close + kClosing.size();

        const std::string_view tag = text.substr(start, tag_end - start);
        const std::string_view value = trim_white_space(text.substr(tag_end + 1, close - tag_end - 1));
        const auto name = xml_attr(tag, "name");
        // An entry without a name is skipped; the position has already moved past its closing tag,
        // so the loop goes on.
        if (!name) continue;
        // Day and night arrive as separate entries of the same name and meet here in one record,
        // in the order the names first appear.
        SolarBand& band = band_named(bands, *name);
        const std::optional<std::string> condition =
            value.empty() ? std::nullopt : std::optional<std::string>(std::string(value));
        const auto time = xml_attr(tag, "time");
        // A missing time attribute equals neither word, so such an entry adds the band but sets no
        // condition.
        if (time == "day") band.day = condition;
        if (time == "night") band.night = condition;
    }
}

// The result type is that of the reader, which must be an optional so that an absent element can
// give nothing.
template <class Reader>
auto element(std::string_view text, std::string_view name, Reader read) -> decltype(read(text)) {
    const auto inside = xml_tag_text(text, name);
    if (!inside) return std::nullopt;
    return read(*inside);
}

}  // namespace

std::optional<SolarData> parse_solar_xml(std::string_view text) {
    // Without this tag the text is not taken as solar data at all, which callers can tell from
    // data whose fields are empty.
    if (text.find("<solardata>") == std::string_view::npos) return std::nullopt;
    SolarData data;
    read_bands(text, data.bands);
    data.updated = element(text, "updated", [](std::string_view v) -> std::optional<std::string> {
        if (v.empty()) return std::nullopt;
        return std::string(v);
    });
    data.flux = element(text, "solarflux", parse_float);
    data.a_index = element(text, "aindex", parse_signed<std::int32_t>);
    data.k_index = element(text, "kindex", parse_float);
    data.sunspots = element(text, "sunspots", parse_signed<std::int32_t>);
    return data;
}

}  // namespace wyr::wire::services
