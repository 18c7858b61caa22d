/*
 * Finds out whether a typed callsign is known to the service and, if so, returns a record of fixed
 * shape. The call is cleaned and checked first, so text that cannot be a call costs no request;
 * then the pause is tested, one request is sent, and its status picks between null, an error and
 * the record. The end of the pause is the only state that changes between calls, and its mutex is
 * released while the request runs.
 */
#include "wyrlog_lookup.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "https_client.hpp"

namespace wyr::logbook {
namespace {

// Left the member of our record, right the reply's member that fills it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTextMembers = {{
    {"call", "callsign"},
    {"name", "name"},
    {"city", "city"},
    {"country", "country"},
    {"grid", "grid"},
    {"licence_class", "licence_class"},
    {"licence_year", "licence_year"},
    {"qsl", "qsl"},
    {"member_no", "member_no"},
    {"member_since", "member_since"},
}};

// A string as it is, a whole number from 0 as its digits, anything else empty.
std::string field_text(const Json& reply, std::string_view key) {
    const auto it = reply.find(key);
    if (it == reply.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    // A year sent as 1998 and one sent as "1998" both come out as the text 1998.
    if (const auto n = count_member(reply, key)) return std::to_string(*n);
    return "";
}

// Unicode white space at either end of a UTF-8 text.
std::string_view trim_unicode_space(std::string_view text) {
    // Whole encoded characters, not single bytes, so trimming cannot cut a multi-byte character in
    // half.
    static constexpr std::string_view kSpaces[] = {
        " ",     "\t",    "\n",    "\v",    "\f",    "\r",    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
        "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
        "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    // One pass tries the list in order, so mixed space needs another: of a tab followed by a
    // blank, the first pass removes only the tab, as the blank was tried before it.
    for (bool changed = true; changed;) {
        changed = false;
        for (const std::string_view space : kSpaces) {
            if (text.starts_with(space)) text.remove_prefix(space.size()), changed = true;
            if (text.ends_with(space)) text.remove_suffix(space.size()), changed = true;
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> lookup_call(std::string_view typed) {
    std::string call(trim_unicode_space(typed));
    if (call.empty()) return std::nullopt;
    for (char& c : call) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // "k1abc/p" gives "K1ABC/P", while "K1-ABC" is refused at the hyphen. The slash is
        // therefore the only character lookup has to escape.
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/')) return std::nullopt;
    }
    return call;
}

Json lookup_record(const Json& reply) {
    // A body that was no JSON arrives here as null and ends like a call that is no member's.
    if (!reply.is_object()) return nullptr;
    const auto callsign = reply.find("callsign");
    if (callsign == reply.end() || !callsign->is_string()) return nullptr;
    Json record = Json::object();
    // Set even when the reply lacks the member, so the record has an empty text there and no gap.
    for (const auto& [member, from] : kTextMembers) record[std::string(member)] = field_text(reply, from);
    const auto awards = count_member(reply, "awards").value_or(0);
    Json address = Json::array();
    // Lines that are not text are skipped; without an array the address stays empty.
    if (const auto it = reply.find("address"); it != reply.end() && it->is_array())
        for (const Json& line : *it)
            if (line.is_string()) address.push_back(line);
    record["awards"] = awards;
    record["address"] = address;
    record["profile"] = field_text(reply, "profile");
    return record;
}

WyrlogLookup::WyrlogLookup(WyrlogAgent agent, std::function<std::int64_t()> now_secs)
    : agent_(std::move(agent)), now_secs_(std::move(now_secs)) {}

Result<Json> WyrlogLookup::lookup(std::string_view server, std::string_view typed_call) {
    const auto call = lookup_call(typed_call);
    if (!call) return Json(nullptr);
    {
        const std::lock_guard lock(mutex_);
        // After a 429 at second 1000, calls are refused up to 1599 and go out again from 1600. The
        // lock ends with this block, so a slow server does not hold up other threads here.
        if (now_secs_() < paused_until_) return Error{ErrorCode::busy, std::string(kLookupsPaused)};
    }
    // "K1ABC/P" becomes "K1ABC%2FP"; a bare slash would split the call into two path segments.
    std::string path = *call;
    for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at))
        path.replace(at, 1, "%2F");

    http::Limits limits;
    // This call uses its own limit and not agent_.time_limit. Connecting may use up all 15
    // seconds, but gets none on top.
    limits.total_timeout = std::chrono::milliseconds(15'000);
    limits.connect_timeout = limits.total_timeout;
    http::HttpsClient client(limits);
    http::Request request;
    request.url = fmt::format("{}{}/lookup/{}", server, kWyrlogApiPath, path);
    request.headers = {{"User-Agent", agent_.user_agent}};
    // The checks below need the status itself, as 404 is an answer here and 429 starts the pause.
    request.any_status = true;
    auto sent = client.send(request);
    if (!sent.ok()) return Error{ErrorCode::offline, "Could not reach WYRlog: " + sent.error().text};
    const long status = sent.value().status;
    if (status == 404) return Json(nullptr);
    if (status == 429) {
        const std::lock_guard lock(mutex_);
        paused_until_ = now_secs_() + 600;
        return Error{ErrorCode::busy, std::string(kLookupsPaused)};
    }
    if (status >= 400) return Error{ErrorCode::http_status, fmt::format("WYRlog answered with an error ({}).", status)};
    return lookup_record(parse_reply_body(sent.value().body));
}

}  // namespace wyr::logbook
