/*
 * Collects a whole QRZ logbook page by page into one text. STATUS supplies the expected count, and
 * each further page is asked for by the highest log id collected so far. The collector carries the
 * text, the ids and the count through the loop, and the hooks report progress and the closing
 * note. An error before anything is collected is returned as an error; after that, the records so
 * far are returned with a note.
 */
#include "qrz_download.hpp"

#include <fmt/format.h>

#include <optional>
#include <thread>

#include "wyr/wire/services/service_text.hpp"
#include "wyr/wire/qrz_logbook.hpp"

namespace wyr::services {
namespace {

// A page after three failed tries, or its answer.
Result<std::string> fetch_page_with_tries(const QrzLogbookClient& client, std::string_view key, std::string_view option,
                                          const QrzDownloadHooks& hooks) {
    Result<std::string> answer = qrz_logbook_fetch_page(client, key, option);
    // The first try is made above, so three tries mean at most two waits and none after the last.
    // The last error is the one returned.
    for (int tried = 1; !answer.ok() && tried < kQrzPageTries; ++tried) {
        // This hook has no default, and calling an empty std::function would throw.
        if (hooks.wait) {
            hooks.wait(kQrzPageRetryWait);
        } else {
            std::this_thread::sleep_for(kQrzPageRetryWait);
        }
        answer = qrz_logbook_fetch_page(client, key, option);
    }
    return answer;
}

// A FAIL saying "no more" while STATUS counted more than was collected is a refusal, not the
// logbook's end: a key without access must not pass for an empty logbook.
std::optional<std::string> early_no_more(std::string_view answer, std::optional<std::uint64_t> total, std::uint64_t collected) {
    // With 1000 counted and 500 collected, a FAIL is a refusal; with all 1000 collected it is the
    // normal end. Without a count the two can't be told apart, so nothing is reported.
    if (!total || *total <= collected) return std::nullopt;
    const wire::QrzReply reply = wire::parse_qrz_kv(answer);
    const auto result = reply.find("RESULT");
    if (result == reply.end() || result->second != "FAIL") return std::nullopt;
    const auto reason = reply.find("REASON");
    // Without a REASON the whole answer is used; the caller cuts it to an excerpt.
    return reason != reply.end() ? reason->second : std::string(answer);
}

}  // namespace

Result<std::string> qrz_fetch_all(const QrzLogbookClient& client, std::string_view raw_key, const QrzDownloadHooks& hooks) {
    const std::string_view key = wire::services::trim_white_space(raw_key);
    WYR_TRY(const std::string status, qrz_logbook_post(client, key, "STATUS"));
    const Result<std::uint64_t> counted = wire::parse_qrz_count(status);
    // A STATUS answer that can't be read costs only the count, and the download goes on without
    // it. A failed STATUS request has already ended it above.
    const std::optional<std::uint64_t> total = counted.ok() ? std::optional(counted.value()) : std::nullopt;

    wire::FetchCollector collector;
    // Moves the text out of the collector, so it must be the last use of it. The notes are
    // formatted before the call, while the collector is still whole.
    const auto finish = [&](const std::string& note) {
        hooks.note(note);
        return std::move(collector.text);
    };
    // A bound on the loop: 4000 pages of 250 allow for a million contacts.
    for (std::uint32_t page = 0; page < kQrzMaxPages; ++page) {
        const std::string option = fmt::format("MAX:250,AFTERLOGID:{}", collector.max_logid);
        const Result<std::string> answer = fetch_page_with_tries(client, key, option, hooks);
        if (!answer.ok()) {
            if (page > 0) {
                return finish(fmt::format("QRZ stopped answering after {} contacts: {}", collector.count(), answer.error().text));
            }
            // Some logbooks answer only the plain FETCH: its records are the whole answer.
            const Result<std::string> plain = qrz_logbook_post(client, key, "FETCH");
            // If the fallback fails too, the error of the paged request is the one reported.
            if (!plain.ok()) return answer.error();
            const Result<std::string> records = wire::parse_qrz_fetch_page(plain.value());
            if (!records.ok()) return quoted(records.error());
            // This path ends without a progress call or a note.
            return wire::slim_qrz_records(records.value());
        }
        Result<std::string> records = wire::parse_qrz_fetch_page(answer.value());
        if (records.ok()) {
            // A page can parse without error and still be a refusal, so it is turned into an error
            // here and handled with the others below.
            if (auto refused = early_no_more(answer.value(), total, collector.count())) {
                records = Error{ErrorCode::http_status, *refused};
            }
        }
        if (!records.ok()) {
            const Error refusal = quoted(records.error());
            if (collector.count() == 0) return refusal;
            return finish(fmt::format("QRZ refused the next page after {} contacts: {}", collector.count(), refusal.text));
        }
        const std::size_t added = wire::collect_fetch_page(collector, wire::slim_qrz_records(records.value()));
        hooks.progress(collector.count());
        // Without log ids the next request couldn't move forward and would ask for the same page
        // again.
        const bool no_ids = collector.seen_logids.empty();
        // With a count of 600, pages of 250, 250 and 100 end the loop without a fourth request. A
        // page that adds nothing ends it too.
        if (added == 0 || no_ids || (total && collector.count() >= *total)) break;
    }
    std::string note = fmt::format("{} contacts in {} pages", collector.count(), collector.pages);
    if (total) note += fmt::format(" (QRZ says {})", *total);
    return finish(note);
}

}  // namespace wyr::services
