/*
 * Runs pactl and turns its tab-separated listing into capture sources that can be opened by PCM
 * name. Lines are split into fields and the sample spec into words; an entry is kept only if its
 * name passes the character check and its spec yields both a channel count and a rate.
 */
#include "sound_server_sources.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include "child_process.hpp"

namespace wyr {
namespace {

constexpr auto kPactlLimit = std::chrono::seconds(2);

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        // Without a separator left, the substring is the whole remainder. Empty parts are kept, so
        // text ending in a newline yields a last empty line, which the field count check below
        // discards.
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool plain_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-';
    });
}

// The number before `unit` in one word of a sample spec ("2ch", "44100Hz"), or 0.
std::uint32_t spec_number(std::string_view word, std::string_view unit) {
    if (word.size() <= unit.size() || !word.ends_with(unit)) return 0;
    std::uint32_t value = 0;
    const auto digits = word.substr(0, word.size() - unit.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits must fill the whole word before the unit, so "4x8Hz" or a number too large for 32
    // bits gives 0, which callers treat as no match.
    return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

}  // namespace

std::vector<ServerSource> parse_short_sources(std::string_view text) {
    std::vector<ServerSource> sources;
    for (std::string_view line : split(text, '\n')) {
        const auto fields = split(line, '\t');
        if (fields.size() < 4 || !plain_name(fields[1])) continue;
        ServerSource source{"pulse:" + std::string(fields[1]), 0, 0};
        for (std::string_view word : split(fields[3], ' ')) {
            // More than two channels are listed as two: "6ch" gives 2.
            if (const auto channels = spec_number(word, "ch")) source.channels = static_cast<std::uint16_t>(std::min(channels, 2u));
            if (const auto rate = spec_number(word, "Hz")) source.sample_rate = rate;
        }
        if (source.channels > 0 && source.sample_rate > 0) sources.push_back(std::move(source));
    }
    return sources;
}

std::vector<ServerSource> sound_server_sources() {
    const auto ran = run_child({"pactl", "list", "short", "sources"}, "", kPactlLimit);
    if (!ran.ok() || ran.value().exit_code != 0) return {};
    return parse_short_sources(ran.value().out);
}

}  // namespace wyr
