#pragma once
// The engine side of the area contract: the values read from the input deck ("current.voa")
// and the output rows ("current.vg1") the program reads back.
#include <optional>
#include <string>
#include <string_view>

#include "muf_model.hpp"

namespace wyr::muf {

struct AreaDeck {
    Place tx;
    int grid_size = 60;
    int month = 1;
    double ssn = 0;
    double hour_utc = 0;
    double freq_mhz = 14;
    double power_w = 100;
};

// The deck's values, or why it cannot be read (the line that is missing or malformed).
struct DeckReading {
    std::optional<AreaDeck> deck;
    std::string problem;
};
DeckReading read_area_deck(std::string_view text);

// The three header lines of the output.
std::string area_header(const AreaDeck& deck);
// One row of at least 170 bytes: latitude at bytes 6-16, longitude counted west-positive at
// 16-26, the MUF at 26-36, the reliability at 98-104 and the SNR at 128-134.
std::string area_row(int index, Place rx, const CircuitPrediction& prediction);

// The whole output for the deck: a grid_size x grid_size grid of cell centres over the globe.
std::string area_output(const AreaDeck& deck);

}  // namespace wyr::muf
