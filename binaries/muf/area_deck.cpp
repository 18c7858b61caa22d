/*
 * Turns the text of an input deck into an AreaDeck and writes the prediction grid for it as
 * fixed-column text. read_area_deck looks up each value by its line's label through words_of, so
 * the order of the deck's lines does not matter, and it stops at the first required value it
 * cannot use, giving the reason. area_output then runs predict_circuit for each grid cell, and
 * area_row places the results by byte position, so column ends must stay in step with whoever
 * reads the rows.
 */
#include "area_deck.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace wyr::muf {
namespace {

// The whitespace-separated words after the line's "Name :" label, when the deck has the line.
std::optional<std::vector<std::string>> words_of(std::string_view text, std::string_view label) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        // The label is matched as a prefix and the first matching line decides, even when it has
        // no colon.
        if (line.substr(0, label.size()) != label) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        // Extraction skips all whitespace, including the carriage return a CRLF deck leaves at the
        // end of the line.
        std::istringstream in{std::string(line.substr(colon + 1))};
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        return words;
    }
    return std::nullopt;
}

std::optional<double> number(const std::string& word) {
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // For an empty word strtod leaves end at the start, which would pass the full-length test, so
    // empty is refused separately; a lone "N" arrives here that way. "12abc" fails because end
    // stops short.
    if (word.empty() || end != word.c_str() + word.size()) return std::nullopt;
    return value;
}

// "51.50N" or "0.12W" as signed degrees.
std::optional<double> signed_degrees(std::string word, char positive, char negative) {
    if (word.empty()) return std::nullopt;
    const char side = word.back();
    if (side != positive && side != negative) return std::nullopt;
    word.pop_back();
    const auto value = number(word);
    if (!value) return std::nullopt;
    return side == positive ? *value : -*value;
}

void put(std::string& row, std::size_t end, const char* format, double value) {
    char field[32];
    const int n = std::snprintf(field, sizeof field, format, value);
    // The field is right-aligned against end, the column just past it: "0.875" with end 104 fills
    // bytes 99 to 103. Text longer than end would wrap the start position below zero, so the row
    // is then left alone.
    if (n > 0 && static_cast<std::size_t>(n) <= end)
        row.replace(end - static_cast<std::size_t>(n), static_cast<std::size_t>(n), field);
}

}  // namespace

DeckReading read_area_deck(std::string_view text) {
    AreaDeck deck;
    const auto transmit = words_of(text, "Transmit");
    if (!transmit || transmit->size() < 2) return {std::nullopt, "the deck has no Transmit line"};
    const auto lat = signed_degrees((*transmit)[0], 'N', 'S');
    const auto lon = signed_degrees((*transmit)[1], 'E', 'W');
    if (!lat || !lon) return {std::nullopt, "the Transmit line holds no position"};
    deck.tx = {*lat, *lon};
    struct Needed {
        std::string_view label;
        double* into;
    };
    // Grid size and month are read as doubles because the deck may write them as 6.00. Only the
    // 0.1 kW can survive as a default, since the loop below returns when another value is absent.
    double grid = 60, month = 1, power_kw = 0.1;
    for (const Needed& needed :
         {Needed{"Gridsize", &grid}, Needed{"Months", &month}, Needed{"Ssns", &deck.ssn},
          Needed{"Hours", &deck.hour_utc}, Needed{"Freqs", &deck.freq_mhz}}) {
        const auto words = words_of(text, needed.label);
        const auto value = words && !words->empty() ? number(words->front()) : std::nullopt;
        if (!value)
            return {std::nullopt, "the deck's " + std::string(needed.label) + " line holds no number"};
        *needed.into = *value;
    }
    if (const auto system = words_of(text, "System"); system && system->size() >= 2) {
        if (const auto kw = number((*system)[1])) power_kw = *kw;
    }
    deck.grid_size = static_cast<int>(grid);
    deck.month = static_cast<int>(month);
    deck.power_w = power_kw * 1000;
    if (deck.grid_size < 2 || deck.grid_size > 400) return {std::nullopt, "the grid size is out of range"};
    if (deck.month < 1 || deck.month > 12) return {std::nullopt, "the month is out of range"};
    // The form !(x > 0) also refuses NaN, which strtod accepts as a word.
    if (!(deck.freq_mhz > 0) || !(deck.power_w > 0))
        return {std::nullopt, "the frequency or the power is not positive"};
    return {deck, {}};
}

std::string area_header(const AreaDeck& deck) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "wyr-muf area prediction: MINIMUF-style MUF (own coefficients) and a basic path loss, not VOACAP\n"
                  "tx %.2f %.2f  month %d  hour %.0f UTC  ssn %.0f  %.3f MHz  %.0f W\n",
                  deck.tx.lat, deck.tx.lon, deck.month, deck.hour_utc, deck.ssn, deck.freq_mhz, deck.power_w);
    return std::string(line) +
           "  row       lat  lon(W+)       MUF      km  hops            loss          rel                 "
           "snrxx\n";
}

std::string area_row(int index, Place rx, const CircuitPrediction& p) {
    std::string row(170, ' ');
    put(row, 6, "%d", index);
    put(row, 16, "%.3f", rx.lat);
    put(row, 26, "%.3f", -rx.lon);
    put(row, 36, "%.2f", p.muf_mhz);
    put(row, 46, "%.0f", p.distance_km);
    put(row, 52, "%.0f", p.hops);
    put(row, 68, "%.1f", p.loss_db);
    put(row, 104, "%.3f", p.rel);
    put(row, 134, "%.1f", p.snr_db_hz);
    return row;
}

std::string area_output(const AreaDeck& deck) {
    std::string out = area_header(deck);
    int index = 0;
    for (int i = 0; i < deck.grid_size; ++i) {
        for (int j = 0; j < deck.grid_size; ++j) {
            // The half-cell offset keeps points off the poles and the 180 degree meridian. With 20
            // cells a side the first point is 85.5 N, 171 W, and longitude runs fastest.
            const Place rx{90.0 - 180.0 * (i + 0.5) / deck.grid_size,
                           -180.0 + 360.0 * (j + 0.5) / deck.grid_size};
            const Circuit circuit{deck.tx,       rx,          deck.month, deck.hour_utc, deck.ssn,
                                  deck.freq_mhz, deck.power_w};
            out += area_row(++index, rx, predict_circuit(circuit));
            out += '\n';
        }
    }
    return out;
}

}  // namespace wyr::muf
