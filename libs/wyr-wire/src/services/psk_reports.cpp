/*
 * Collects reception reports by searching the text for their opening tags and reading the
 * attributes, without building an XML tree. Reports come back in the order of the text, and a tag
 * that is cut off at the end finishes the search.
 */
#include "wyr/wire/services/psk_reports.hpp"

#include "wyr/wire/ascii_text.hpp"
#include "wyr/wire/services/xml_text.hpp"

namespace wyr::wire::services {

std::vector<PskReport> parse_psk_reports(std::string_view text) {
    // The space at the end keeps longer element names, such as "<receptionReports", from matching.
    constexpr std::string_view kOpening = "<receptionReport ";
    std::vector<PskReport> reports;
    std::size_t position = 0;
    for (;;) {
        const std::size_t start = text.find(kOpening, position);
        if (start == std::string_view::npos) return reports;
        const std::size_t end = text.find('>', start);
        if (end == std::string_view::npos) return reports;
        position = end + 1;
        const std::string_view tag = text.substr(start, end - start);

        auto receiver = xml_attr(tag, "receiverCallsign");
        // A report without a receiver is skipped; other missing attributes are tolerated.
        if (!receiver || receiver->empty()) continue;
        PskReport report;
        report.receiver = std::move(*receiver);
        report.locator = xml_attr(tag, "receiverLocator").value_or("");
        if (const auto freq = xml_attr(tag, "frequency"))
            report.freq_hz = parse_unsigned<std::uint64_t>(*freq).value_or(0);
        if (const auto time = xml_attr(tag, "flowStartSeconds"))
            report.time_s = parse_signed<std::int64_t>(*time).value_or(0);
        report.mode = xml_attr(tag, "mode").value_or("");
        // Stays empty when unreadable, because 0 is a real signal report. Frequency and time use 0
        // instead.
        if (const auto snr = xml_attr(tag, "sNR")) report.snr = parse_signed<std::int32_t>(*snr);
        reports.push_back(std::move(report));
    }
}

}  // namespace wyr::wire::services
