/*
 * Builds the deck by overwriting fixed columns of a template. write_voacap_deck splits the
 * template into lines, formats each value of the request, lets pad_deck_field bring it to its
 * field's width and replace_deck_columns put it in place, then joins the lines again. The engine
 * reads by column, so each replacement must be exactly as wide as what it replaces. The first
 * value that does not fit ends the work with an error and no deck.
 */
#include "voacap_deck.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "voacap_error.hpp"

namespace wyr::propagation {
namespace {

// The template with sample values in the columns the request replaces; the rest is the
// engine's fixed setup (the four output parameters, CCIR coefficients, area method 30, the
// default antennas).
constexpr std::string_view kTemplate =
    "Model    :VOACAP\r\n"
    "Colors   :Black    :Blue     :Ignore   :Ignore   :Red      :Black with shading\r\n"
    "Cities   :Receive.cty\r\n"
    "Nparms   :    4\r\n"
    "Parameter:MUF      0\r\n"
    "Parameter:DBU      0\r\n"
    "Parameter:SNRxx    0\r\n"
    "Parameter:REL      0\r\n"
    "Transmit :    35.80N    78.64W            CALLSIGN Short\r\n"
    "Pcenter  :    35.80N    78.64W            CALLSIGN\r\n"
    "Area     :  -20000.0   20000.0  -20000.0   20000.0\r\n"
    "Gridsize :   60    0\r\n"
    "Method   :   30\r\n"
    "Coeffs   :CCIR\r\n"
    "Months   :   1.00   0.00   0.00   0.00   0.00   0.00   0.00   0.00   0.00\r\n"
    "Ssns     :    100      0      0      0      0      0      0      0      0\r\n"
    "Hours    :     12      0      0      0      0      0      0      0      0\r\n"
    "Freqs    : 14.100  0.000  0.000  0.000  0.000  0.000  0.000  0.000  0.000\r\n"
    "System   :  145     0.100   90   73     3.000     0.100\r\n"
    "Fprob    : 1.00 1.00 1.00 0.00\r\n"
    "Rec Ants :[default /swwhip.voa  ]  gain=   0.0   0.0\r\n"
    "Tx Ants  :[default /const17.voa ]  0.000   0.0   500.0000\r\n";

std::string escaped(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

// Counts every byte except UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts once.
std::size_t utf8_chars(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `count` characters of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
    // Cuts just before the byte that starts character count + 1, so no character is split. Shorter
    // text comes back whole. The result is a view into `text` and must not outlive it.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

// The sign becomes the letter: -0.12 with 'E' and 'W' gives "0.12W", 51.5 with 'N' and 'S' gives
// "51.50N".
std::string hemisphere(double value, char positive, char negative) {
    // -0.0 counts as 0 or more: it is written as the positive hemisphere.
    return fmt::format("{:.2f}{}", std::fabs(value), value >= 0 ? positive : negative);
}

std::vector<std::string> template_lines() {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = kTemplate.find("\r\n", begin);
        if (end == std::string_view::npos) {
            // The template ends with a line break, so this adds an empty 23rd entry. Joining the
            // lines later relies on it to end the last real line.
            lines.emplace_back(kTemplate.substr(begin));
            return lines;
        }
        lines.emplace_back(kTemplate.substr(begin, end - begin));
        begin = end + 2;
    }
}

}  // namespace

// The limit counts bytes, the padding counts characters. "é" in a width of 3 gets two spaces and
// so takes 4 bytes, while 20 two-byte letters are refused for a width of 20.
Result<std::string> pad_deck_field(std::string_view text, std::size_t width) {
    if (text.size() > width)
        return voacap_error(VoacapErrorKind::field_too_long,
                            fmt::format("{} needs {} characters but its field is only {} wide", escaped(text),
                                        text.size(), width));
    const std::size_t chars = utf8_chars(text);
    return std::string(width > chars ? width - chars : 0, ' ') + std::string(text);
}

std::string replace_deck_columns(std::string line, std::size_t begin, std::size_t end,
                                 std::string_view text) {
    // Also keeps the substr calls below within the line, as they throw for a start beyond its end.
    if (line.size() < end) line.resize(end, ' ');
    return line.substr(0, begin) + std::string(text) + line.substr(end);
}

Result<std::string> write_voacap_deck(const AreaRequest& request) {
    std::vector<std::string> lines = template_lines();
    const std::string lat = hemisphere(request.my_lat, 'N', 'S');
    const std::string lon = hemisphere(request.my_lon, 'E', 'W');
    const std::string call(first_chars(request.my_call, 20));
    // Lines count from 0: these are "Transmit" and "Pcenter", which carry the same place and call.
    // Columns from 50 on stay, so "Short" survives on the first.
    for (std::size_t line : {8, 9}) {
        WYR_TRY(const std::string lat_field, pad_deck_field(lat, 10));
        lines[line] = replace_deck_columns(lines[line], 10, 20, lat_field);
        WYR_TRY(const std::string lon_field, pad_deck_field(lon, 10));
        lines[line] = replace_deck_columns(lines[line], 20, 30, lon_field);
        WYR_TRY(const std::string call_field, pad_deck_field(call, 20));
        lines[line] = replace_deck_columns(lines[line], 30, 50, call_field);
    }
    std::string bounds;
    // Four fields of 10 fill columns 10 to 49 exactly.
    for (double bound : {-20000.0, 20000.0, -20000.0, 20000.0}) {
        WYR_TRY(const std::string field, pad_deck_field(fmt::format("{:.1f}", bound), 10));
        bounds += field;
    }
    lines[10] = replace_deck_columns(lines[10], 10, 50, bounds);
    // A size of 5 becomes 10 and 500 becomes 200; without one it is 60. At most three digits
    // always fit the five columns, so no padding check is needed below.
    const std::uint32_t grid =
        request.grid_size ? std::clamp<std::uint32_t>(*request.grid_size, 10, 200) : kDefaultGridSize;
    lines[11] = replace_deck_columns(lines[11], 10, 15, fmt::format("{:>5}", grid));
    const std::string columns[] = {fmt::format("{:.2f}", static_cast<double>(request.month)),
                                   std::to_string(request.ssn), std::to_string(request.hour_utc),
                                   fmt::format("{:.3f}", request.freq_mhz)};
    for (std::size_t i = 0; i < 4; ++i) {
        WYR_TRY(const std::string field, pad_deck_field(columns[i], 7));
        lines[14 + i] = replace_deck_columns(lines[14 + i], 10, 17, field);
    }
    std::string deck;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) deck += "\r\n";
        deck += lines[i];
    }
    return deck;
}

}  // namespace wyr::propagation
