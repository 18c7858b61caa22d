#pragma once
// "wyrlog.json": the stored part of the online logbook's state, read strictly (a file that
// breaks a rule is unreadable as a whole) and written compactly in a fixed member order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qso_dto_reader.hpp"
#include "wyr/result.hpp"

namespace wyr::logbook {

inline constexpr std::string_view kWyrlogFileName = "wyrlog.json";

struct SavedWyrlog {
    bool enabled = false;
    std::string server;
    // Read from an older file only; written as write_wyrlog_file is told.
    std::string key;
    std::vector<log::QsoDto> queue;
    std::uint64_t sent = 0;
    bool blocked = false;

    bool operator==(const SavedWyrlog&) const = default;
};

// The record of a file's text: an object with all six members once each (others skipped) or
// an array of the six values; each contact an object of the twelve QsoDto members or an array
// of their values. Failure (invalid_argument): why the text is unreadable.
Result<SavedWyrlog> read_wyrlog_file(std::string_view text);

// {"enabled":…,"server":…,"key":…,"queue":[…],"sent":…,"blocked":…} without white space, with
// `key` as "key" (empty but while an older file's key waits for the credential store).
std::string write_wyrlog_file(const SavedWyrlog& saved, std::string_view key);

}  // namespace wyr::logbook
