/*
 * Turns a command's record into an AreaRequest and then checks its values. The two steps are
 * separate: a month of 13 passes read_area_request and is refused by check_area_request, so a
 * request must go through both before use. The check stops at the first bad field and returns an
 * invalid_argument error.
 */
#include "area_request.hpp"

#include <fmt/format.h>

namespace wyr::propagation {
namespace {

constexpr double kMinFreqMhz = 1.0;
constexpr double kMaxFreqMhz = 60.0;
// Above the highest monthly sunspot number on record.
constexpr std::int32_t kMaxSsn = 400;

Error refused(std::string text) {
    return {ErrorCode::invalid_argument, std::move(text)};
}

// Plain ASCII ranges instead of isalnum, so the locale has no say and the bytes of accented
// letters are refused.
bool call_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/';
}

}  // namespace

AreaRequest read_area_request(const Args& record) {
    AreaRequest request;
    request.my_lat = record.number("my_lat");
    request.my_lon = record.number("my_lon");
    request.my_call = record.text("my_call");
    request.freq_mhz = record.number("freq_mhz");
    request.month = record.u32("month");
    request.hour_utc = record.u32("hour_utc");
    request.ssn = record.i32("ssn");
    request.grid_size = record.opt_u32("grid_size");
    return request;
}

Result<> check_area_request(const AreaRequest& r) {
    // The negated range also refuses NaN, for which both comparisons are false; testing for "< -90
    // or > 90" would let it through.
    if (!(r.my_lat >= -90 && r.my_lat <= 90))
        return refused(
            fmt::format("The station's latitude must lie between -90 and 90 degrees, not {}.", r.my_lat));
    if (!(r.my_lon >= -180 && r.my_lon <= 180))
        return refused(
            fmt::format("The station's longitude must lie between -180 and 180 degrees, not {}.", r.my_lon));
    if (r.month < 1 || r.month > 12)
        return refused(fmt::format("The month must be 1 to 12, not {}.", r.month));
    // hour_utc is unsigned, so only the upper bound needs a test.
    if (r.hour_utc > 23) return refused(fmt::format("The hour must be 0 to 23 UTC, not {}.", r.hour_utc));
    if (!(r.freq_mhz >= kMinFreqMhz && r.freq_mhz <= kMaxFreqMhz))
        return refused(fmt::format("The frequency must lie between {} and {} MHz, not {}.", kMinFreqMhz,
                                   kMaxFreqMhz, r.freq_mhz));
    if (r.ssn < 0 || r.ssn > kMaxSsn)
        return refused(fmt::format("The sunspot number must be 0 to {}, not {}.", kMaxSsn, r.ssn));
    // An empty call passes, as the loop has nothing to refuse.
    for (char c : r.my_call) {
        if (!call_character(c))
            return refused(
                "The station's call may hold only letters, digits and \"/\" (Settings > Station).");
    }
    return success();
}

}  // namespace wyr::propagation
