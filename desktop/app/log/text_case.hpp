#pragma once
// Case and white space of the log's texts, one way for every comparison: the searches
// upper-case the user's text with the same function that the SQL statements apply to the
// stored columns, so calls and locators outside ASCII match as well.
#include <sqlite3.h>

#include <string>
#include <string_view>

namespace wyr::log {

// Each character of the UTF-8 text in upper case (Unicode's simple one-to-one mapping);
// bytes that are not UTF-8 stay as they are.
std::string upper_case(std::string_view text);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// ASCII letters compared without case, as SQLite compares its identifiers.
bool same_identifier(std::string_view a, std::string_view b);

// Makes upper_case available to the connection's SQL as fold_upper(text).
int register_fold_upper(sqlite3* db);

}  // namespace wyr::log
