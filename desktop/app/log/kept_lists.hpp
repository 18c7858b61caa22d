#pragma once
// The program's copy of the worked lists and recent contacts the page keeps in its storage, so
// that clearing the web view's data loses none of them: one JSON object in "worked_lists.json",
// the page's storage key to the stored JSON text.
#include <map>
#include <optional>
#include <string>

#include "wyr/result.hpp"

namespace wyr::log {

inline constexpr const char* kKeptListsFile = "worked_lists.json";

// Every kept key and its text; an unreadable file is moved aside and counts as empty.
Result<std::map<std::string, std::string>> load_kept_lists();

// Stores the text under the key, or removes the key when there is none; the file is
// replaced atomically.
Result<> save_kept_list(const std::string& key, const std::optional<std::string>& text);

}  // namespace wyr::log
