#include "wyrlog_client.hpp"

#include <chrono>

#include <fmt/format.h>

#include "json_reader.hpp"
#include "wyr/utf8.hpp"

namespace wyr::logbook {
namespace {

// A reply longer than this reads as no body at all.
constexpr std::size_t kMaxReplyBytes = 10 * 1024 * 1024;

std::string string_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return "";
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

Json parse_reply_body(std::string_view body) {
    if (!is_valid_utf8(body)) return nullptr;
    auto parsed = read_json(body);
    return parsed.ok() ? std::move(parsed).value() : Json(nullptr);
}

std::optional<std::uint64_t> count_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

WyrlogReply wyrlog_request(const WyrlogAgent& agent, std::string_view server, std::string_view key,
                           http::Method method, std::string_view path, const std::optional<Json>& body) {
    http::Limits limits;
    limits.total_timeout = agent.time_limit;
    limits.connect_timeout = std::min(agent.time_limit, std::chrono::milliseconds(30'000));
    limits.max_body_bytes = kMaxReplyBytes;
    http::HttpsClient client(limits);
    http::Request request;
    request.method = method;
    request.url = fmt::format("{}{}{}", server, kWyrlogApiPath, path);
    request.headers = {{"Authorization", fmt::format("Bearer {}", key), true}, {"User-Agent", agent.user_agent}};
    if (body) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = body->dump();
    }
    request.any_status = true;
    auto sent = client.send(request);
    if (!sent.ok()) return WyrlogError{0, "", "Could not reach WYRlog: " + sent.error().text};
    const http::Response& response = sent.value();
    Json value = parse_reply_body(response.body);
    if (response.status < 400) return value;
    std::string message = string_member(value, "message");
    if (message.empty()) message = string_member(value, "error");
    return WyrlogError{static_cast<std::uint16_t>(response.status), string_member(value, "code"), std::move(message)};
}

std::string wyrlog_error_text(const WyrlogError& error) {
    switch (error.status) {
        case 0: return error.message;
        case 401: return "WYRlog does not accept this key. Make a new one.";
        case 403: return "WYRlog needs the Standard plan or above to send contacts with an API key.";
        case 429: return "WYRlog says too many requests; waiting a minute.";
        default:
            if (!error.message.empty()) return fmt::format("WYRlog: {} ({})", error.message, error.status);
            return fmt::format("WYRlog answered with an error ({}).", error.status);
    }
}

Json wyrlog_qso_json(const log::QsoDto& qso) {
    const std::int64_t ms = std::max<std::int64_t>(qso.time_ms, 0);
    const std::int64_t seconds = ms / 1000;
    const std::int64_t of_day = seconds % 86400;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{ms / 86'400'000}}};
    // nlohmann's object keeps its members in name order, which is the order the service reads.
    Json contact = Json::object();
    if (!qso.band.empty()) contact["band"] = qso.band;
    contact["callsign"] = qso.call;
    contact["date"] = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                  static_cast<unsigned>(date.day()));
    if (qso.freq_hz > 0) contact["freq"] = static_cast<double>(qso.freq_hz) / 1'000'000.0;
    contact["grid"] = qso.grid;
    contact["mode"] = qso.mode;
    contact["notes"] = qso.comment;
    contact["rst_rcvd"] = qso.rst_rcvd;
    contact["rst_sent"] = qso.rst_sent;
    contact["time"] = fmt::format("{:02}:{:02}:{:02}", of_day / 3600, of_day / 60 % 60, of_day % 60);
    return contact;
}

}  // namespace wyr::logbook
