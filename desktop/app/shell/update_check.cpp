#include "update_check.hpp"

#include <algorithm>
#include <charconv>

#include "https_client.hpp"
#include "identity.hpp"
#include "json_reader.hpp"
#include "wyr/utf8.hpp"

namespace wyr {
namespace {

using nlohmann::json;

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr std::size_t kMaxNotesCharacters = 4000;

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::string_view without_v(std::string_view text) {
    text = trimmed(text);
    while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    return text;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

bool names_this_program(const json& entry) {
    for (const char* key : {"slug", "id", "key", "programme", "program", "name"}) {
        const auto member = entry.find(key);
        if (member == entry.end() || !member->is_string()) continue;
        const std::string& name = member->get_ref<const std::string&>();
        if (equal_ignoring_ascii_case(name, "decoder") || equal_ignoring_ascii_case(name, "quorvane decoder"))
            return true;
    }
    return false;
}

std::optional<ReleaseFound> entry_of_object(const json& object) {
    if (!object.is_object() || object.empty()) return std::nullopt;
    const json* child = nullptr;
    if (object.contains("decoder")) {
        child = &object["decoder"];
    } else {
        for (const char* list : {"programmes", "programs"}) {
            const auto member = object.find(list);
            if (member != object.end() && member->is_object() && member->contains("decoder")) {
                child = &(*member)["decoder"];
                break;
            }
        }
    }
    if (child != nullptr)
        if (auto found = find_program_entry(*child)) return found;
    if (const auto version = object.find("version");
        version != object.end() && version->is_string() && parse_version(version->get_ref<const std::string&>()))
        return ReleaseFound{std::string(without_v(version->get_ref<const std::string&>())),
                            release_notes_text(object)};
    for (const char* inner : {"updates", "items", "data"}) {
        const auto member = object.find(inner);
        if (member == object.end()) continue;
        if (auto found = find_program_entry(*member)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> parse_version(std::string_view text) {
    text = without_v(text);
    std::vector<std::uint32_t> parts;
    for (;;) {
        const std::size_t dot = text.find('.');
        std::string_view part = trimmed(text.substr(0, dot));
        if (part.starts_with('+')) part.remove_prefix(1);
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

bool compare_versions(std::string_view a, std::string_view b) {
    auto left = parse_version(a);
    auto right = parse_version(b);
    if (!left || !right) return false;
    const std::size_t length = std::max(left->size(), right->size());
    left->resize(length, 0);
    right->resize(length, 0);
    return *left > *right;
}

std::optional<std::string> release_notes_text(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    for (const char* key : {"whats_new", "whatsNew", "whatsnew", "what_s_new", "notes", "release_notes",
                            "releaseNotes", "changelog", "changes", "description"}) {
        const auto member = entry.find(key);
        if (member == entry.end() || !member->is_string()) continue;
        std::string text;
        const std::string& raw = member->get_ref<const std::string&>();
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text.push_back(raw[i]);
        const std::string_view kept = trimmed(text);
        if (!kept.empty()) return std::string(first_utf8_chars(kept, kMaxNotesCharacters));
    }
    return std::nullopt;
}

std::optional<ReleaseFound> find_program_entry(const json& value) {
    if (value.is_array()) {
        for (const json& element : value)
            if (element.is_object() && !element.empty() && names_this_program(element))
                return entry_of_object(element);
        return std::nullopt;
    }
    return entry_of_object(value);
}

std::optional<std::string> extract_version(std::string_view page) {
    std::string lower(page);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    std::optional<std::vector<std::uint32_t>> best;
    constexpr std::string_view word = "decoder";
    for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at)) {
        at += word.size();
        const std::string_view window = first_utf8_chars(std::string_view(lower).substr(at), 40);
        const std::size_t digit = window.find_first_of("0123456789");
        if (digit == std::string_view::npos) continue;
        std::size_t end = digit;
        while (end < window.size() && ((window[end] >= '0' && window[end] <= '9') || window[end] == '.')) ++end;
        std::string_view run = window.substr(digit, end - digit);
        while (run.ends_with('.')) run.remove_suffix(1);
        if (std::count(run.begin(), run.end(), '.') != 2) continue;
        const auto version = parse_version(run);
        if (version && (!best || *version > *best)) best = version;
    }
    if (!best) return std::nullopt;
    std::string text;
    for (std::uint32_t part : *best) text += (text.empty() ? "" : ".") + std::to_string(part);
    return text;
}

Result<std::string> update_http_get(const std::string& url, std::chrono::milliseconds timeout) {
    http::Limits limits;
    limits.connect_timeout = timeout;
    limits.total_timeout = timeout;
    limits.max_redirects = 5;
    http::HttpsClient client(limits);
    const std::string agent = "WYRDecoder/decoder/" + std::string(kProgramVersion);
    WYR_TRY(auto response, client.send({http::Method::get, url, {{"User-Agent", agent}}, ""}));
    if (!is_valid_utf8(response.body))
        return Result<std::string>::failure(ErrorCode::invalid_argument, "The answer is not UTF-8 text.");
    return std::move(response.body);
}

std::optional<ReleaseFound> check_update_blocking(std::string_view site, std::chrono::milliseconds timeout) {
    if (site.empty()) return std::nullopt;
    const std::string base(site);
    if (const auto body = update_http_get(base + "/wp-json/wyr/v1/updates/decoder", timeout); body.ok()) {
        if (const auto value = read_json(body.value()); value.ok())
            if (auto found = find_program_entry(value.value())) return found;
    }
    if (const auto body = update_http_get(base + "/quorvane-decoder/version.json", timeout); body.ok()) {
        const auto value = read_json(body.value());
        if (value.ok() && value.value().is_object() && !value.value().empty()) {
            const auto version = value.value().find("version");
            if (version != value.value().end() && version->is_string() &&
                parse_version(version->get_ref<const std::string&>()))
                return ReleaseFound{std::string(without_v(version->get_ref<const std::string&>())),
                                    release_notes_text(value.value())};
        }
    }
    if (const auto body = update_http_get(base + "/quorvane-decoder/", timeout); body.ok())
        if (auto version = extract_version(body.value())) return ReleaseFound{std::move(*version), std::nullopt};
    return std::nullopt;
}

nlohmann::ordered_json update_info(const std::optional<ReleaseFound>& found, std::string_view product_page) {
    const std::string current(kProgramVersion);
    nlohmann::ordered_json info = {{"current", current}, {"latest", nullptr}, {"available", false},
                                   {"url", std::string(product_page)}};
    if (!found) return info;
    const bool available = compare_versions(found->latest, current);
    const bool running = !available && trimmed(found->latest) == current;
    info["latest"] = found->latest;
    info["available"] = available;
    info["notes"] = running && found->notes ? nlohmann::ordered_json(*found->notes) : nullptr;
    return info;
}

}  // namespace wyr
