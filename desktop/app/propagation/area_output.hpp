#pragma once
// The engine's area output ("current.vg1") as read: three header lines, then one row per grid
// point with the fields at fixed byte columns.
#include <cstdint>
#include <string_view>
#include <vector>

namespace wyr::propagation {

struct AreaPoint {
    double lat = 0;    // degrees, north positive
    double lon = 0;    // degrees, east positive
    double rel = 0;    // reliability, 0 to 1
    double snrxx = 0;  // dB
};

struct AreaOutput {
    std::vector<AreaPoint> points;  // in row order
    std::uint32_t data_rows = 0;
    std::uint32_t too_short = 0;
    std::uint32_t bad_lat_lon = 0;
    std::uint32_t bad_rel_snr = 0;
    std::uint32_t rel_out_of_range = 0;
};

// Never fails: every row after the header lands in the points or in one of the four counts.
AreaOutput read_area_output(std::string_view text);

}  // namespace wyr::propagation
