#pragma once
// The update check: which version the maker publishes, asked of the maker's site in three ways
// from the most structured answer to the least (its JSON API, a version file, the product page),
// and the answer the page gets. Every failure only moves on to the next way; nothing is logged.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wyr/result.hpp"

namespace wyr {

struct ReleaseFound {
    std::string latest;  // trimmed, without leading "v"/"V"
    std::optional<std::string> notes;
};

// Trims, drops leading "v"/"V", splits at "."; each part (trimmed, an optional "+") must be an
// unsigned 32-bit decimal number. None when any part fails, an empty one included.
std::optional<std::vector<std::uint32_t>> parse_version(std::string_view text);

// True only when both are versions and a is newer than b (the shorter padded with zeros).
bool compare_versions(std::string_view a, std::string_view b);

// The first non-empty text among the release-notes members (CRLF made LF, trimmed), cut to
// 4000 characters; none for anything else.
std::optional<std::string> release_notes_text(const nlohmann::json& entry);

// This program's entry in the maker's programs list: an array searched by naming member, an
// object itself or reached through "decoder", "programmes", "programs", "updates", "items",
// "data".
std::optional<ReleaseFound> find_program_entry(const nlohmann::json& value);

// The newest three-part version that follows the word "decoder" within 40 characters in a page's
// text, written without leading zeros.
std::optional<std::string> extract_version(std::string_view page);

// One GET with the User-Agent "WYRDecoder/decoder/1.3.10" within `timeout`, redirects
// followed only to https: the body of a status below 400 when it is UTF-8 text.
Result<std::string> update_http_get(const std::string& url, std::chrono::milliseconds timeout);

inline constexpr std::chrono::milliseconds kUpdateRequestTimeout{8000};

// The three steps against `site` ("https://host[:port]"); none when no step finds a version,
// and at once when no site is set.
std::optional<ReleaseFound> check_update_blocking(std::string_view site,
                                                  std::chrono::milliseconds timeout = kUpdateRequestTimeout);

// The page's UpdateInfo: current, latest, available, url, and notes only with a latest (and
// only for the version the user runs).
nlohmann::ordered_json update_info(const std::optional<ReleaseFound>& found, std::string_view product_page);

}  // namespace wyr
