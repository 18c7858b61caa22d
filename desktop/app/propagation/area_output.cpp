/*
 * Splits the engine's text into lines and cuts each row after the header at fixed byte columns
 * into a point. A row that fails a check is dropped and counted under the first check it fails, so
 * data_rows equals the points plus the four counts. field does the strict number reading, and
 * east_longitude turns the engine's sign round.
 */
#include "area_output.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace wyr::propagation {
namespace {

// Well past byte 134, where the last field read ends, so the substr in field cannot start beyond
// the row.
constexpr std::size_t kMinRowBytes = 170;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The field at bytes [begin, end) as a decimal number ("NaN" included); a field cut inside a
// multi-byte character holds non-ASCII bytes and so is no number.
std::optional<double> field(std::string_view row, std::size_t begin, std::size_t end) {
    std::string_view text = trimmed(row.substr(begin, end - begin));
    // from_chars takes a minus sign but no plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || rest != text.data() + text.size()) return std::nullopt;
    return value;
}

// The engine counts longitude positive to the west, possibly past ±180.
double east_longitude(double engine_lon) {
    // 190 west becomes 170 east, and -190 becomes -170.
    if (engine_lon > 180) return 360 - engine_lon;
    if (engine_lon < -180) return -360 - engine_lon;
    return -engine_lon;
}

}  // namespace

AreaOutput read_area_output(std::string_view text) {
    AreaOutput out;
    std::size_t line_number = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view row = text.substr(begin, end - begin);
        // A '\r' is dropped only with its '\n'; at the end of unterminated text it stays and
        // counts towards the row's length.
        if (!row.empty() && row.back() == '\r' && end < text.size()) row.remove_suffix(1);
        begin = next;
        if (line_number++ < 3) continue;
        ++out.data_rows;
        if (row.size() < kMinRowBytes) {
            ++out.too_short;
            continue;
        }
        const auto lat = field(row, 6, 16);
        const auto lon = field(row, 16, 26);
        if (!lat || !lon) {
            ++out.bad_lat_lon;
            continue;
        }
        const auto rel = field(row, 98, 104);
        const auto snrxx = field(row, 128, 134);
        if (!rel || !snrxx) {
            ++out.bad_rel_snr;
            continue;
        }
        // Written as a negation so that NaN, which field accepts, fails as well.
        if (!(*rel >= 0 && *rel <= 1)) {
            ++out.rel_out_of_range;
            continue;
        }
        out.points.push_back({*lat, east_longitude(*lon), *rel, *snrxx});
    }
    return out;
}

}  // namespace wyr::propagation
