#pragma once
// The download of a whole QRZ logbook: STATUS for the count, then pages of 250 records after the
// highest log id seen, each tried three times, with the first page's plain FETCH as a fallback.
// Records collected before an early end are still the answer, with a note saying why it ended.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qrz_logbook_client.hpp"
#include "wyr/result.hpp"

namespace wyr::services {

// What the download tells and waits for while it runs; tests hand in their own.
struct QrzDownloadHooks {
    // Contacts collected so far, after every page read ("qrz-fetch").
    std::function<void(std::uint64_t)> progress = [](std::uint64_t) {};
    // The closing note of a paged download ("qrz-fetch-note").
    std::function<void(const std::string&)> note = [](const std::string&) {};
    // Between the tries of a page.
    std::function<void(std::chrono::milliseconds)> wait;
};

inline constexpr std::chrono::milliseconds kQrzPageRetryWait{3000};
inline constexpr int kQrzPageTries = 3;
inline constexpr std::uint32_t kQrzMaxPages = 4000;

// The logbook's records with the fields the program reads (slim_qrz_records), each followed
// by a line feed, without a header.
Result<std::string> qrz_fetch_all(const QrzLogbookClient& client, std::string_view key, const QrzDownloadHooks& hooks);

}  // namespace wyr::services
