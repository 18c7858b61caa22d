#pragma once
// The request of one area prediction: the station, the frequency, the month, the hour and the
// sunspot number, read from the command's `req` and checked before anything is written.
#include <cstdint>
#include <optional>
#include <string>

#include "args.hpp"
#include "wyr/result.hpp"

namespace wyr::propagation {

struct AreaRequest {
    double my_lat = 0;  // degrees, north positive
    double my_lon = 0;  // degrees, east positive
    std::string my_call;
    double freq_mhz = 0;
    std::uint32_t month = 1;
    std::uint32_t hour_utc = 0;
    std::int32_t ssn = 0;
    std::optional<std::uint32_t> grid_size;
};

// Reads the record; a missing, mistyped or out-of-type-range field throws the dispatcher's
// ArgumentError naming `req`.
AreaRequest read_area_request(const Args& record);

// Refuses, with a sentence naming the field, a position off the globe, a month outside 1 to 12,
// an hour outside 0 to 23, a frequency outside the HF and 6 m range, a sunspot number outside
// 0 to 400, or a call with anything but letters, digits and "/" (the call goes into the
// engine's input file as it stands).
Result<> check_area_request(const AreaRequest& request);

}  // namespace wyr::propagation
