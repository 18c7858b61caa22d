/*
 * Builds the requests of the services, sends them and words their failures for the operator. GET
 * and form POST both go through send(), which accepts every status and makes the body valid UTF-8;
 * the GET then turns a status from 400 up into an error, while the POST leaves the status to its
 * caller. Failures without a usable answer keep their code and details and only get a new text.
 */
#include "service_http.hpp"

#include <fmt/format.h>

#include "wyr/utf8.hpp"

namespace wyr::services {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kMaxExcerptCharacters = 300;

// A blank is not in this set because append_form_encoded writes it as "+", not as a percent code.
bool is_form_safe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '*';
}

void append_form_encoded(std::string& out, std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // Unsigned so that c >> 4 stays within 0 to 15, the indexes of kHex; a negative char would
        // read outside the table. For example "&" is 0x26 and becomes "%26".
        const auto c = static_cast<unsigned char>(ch);
        if (is_form_safe(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}

http::Limits limits_of(const ServiceProfile& profile) {
    http::Limits limits;
    limits.connect_timeout = profile.connect_timeout;
    limits.total_timeout = profile.total_timeout;
    limits.max_body_bytes = profile.max_body_bytes;
    limits.max_redirects = profile.max_redirects;
    return limits;
}

std::string size_text(std::size_t bytes) {
    // Whole mebibytes are shortened: 67108864 gives "64 MiB", while 1000 stays "1000 bytes".
    if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    return fmt::format("{} bytes", bytes);
}

// The type is checked first because details need not be an object, and a lookup by key needs one.
// A missing key counts as false.
bool detail_says(const Error& failure, const char* key) {
    return failure.details.is_object() && failure.details.value(key, false);
}

// A new client per request: nothing (cookies, connections) is carried to the next one.
Result<ServiceAnswer> send(const ServiceProfile& profile, http::Request request) {
    // Makes an error status come back as an answer with its body, which qslmaster_upload needs to
    // quote the server's message.
    request.any_status = true;
    http::HttpsClient client(limits_of(profile));
    auto answer = client.send(request);
    // Only the text is replaced. The details must stay, since qslmaster_post_adif reads
    // "during_body" and "status" from them.
    if (!answer.ok())
        return Error{answer.error().code, http_error_text(answer.error(), profile), answer.error().details};
    return ServiceAnswer{answer.value().status, read_body_text(std::move(answer.value().body))};
}

}  // namespace

std::string form_encode(const std::vector<QueryPair>& pairs) {
    std::string out;
    for (const QueryPair& pair : pairs) {
        // Works as a test for the first pair because each pair writes at least its "=", even when
        // name and value are empty.
        if (!out.empty()) out += '&';
        append_form_encoded(out, pair.name);
        out += '=';
        append_form_encoded(out, pair.value);
    }
    return out;
}

std::string url_with_query(std::string_view url, const std::vector<QueryPair>& pairs) {
    std::string out(url);
    if (pairs.empty()) return out;
    out += url.find('?') == std::string_view::npos ? '?' : '&';
    out += form_encode(pairs);
    return out;
}

Result<std::string> svc_http_get(const ServiceProfile& profile, std::string_view url,
                                 const std::vector<QueryPair>& pairs) {
    WYR_TRY(ServiceAnswer answer,
            send(profile, http::Request{http::Method::get, url_with_query(url, pairs), {}, ""}));
    // Any status below 400 passes as success, not just 200; the caller gets the body without the
    // status.
    if (answer.status >= 400)
        return Error{ErrorCode::http_status, status_error_text(answer.status), {{"status", answer.status}}};
    return std::move(answer.body);
}

Result<ServiceAnswer> svc_http_post_form(const ServiceProfile& profile, std::string_view url,
                                         const std::vector<QueryPair>& fields,
                                         std::vector<http::Header> headers) {
    headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    return send(profile,
                http::Request{http::Method::post, std::string(url), std::move(headers), form_encode(fields)});
}

std::string read_body_text(std::string bytes) {
    if (is_valid_utf8(bytes)) return bytes;
    return to_valid_utf8(bytes);
}

std::string http_error_text(const Error& failure, const ServiceProfile& profile) {
    // Comes before the "during_body" test, so a failure marked with both gets the text about the
    // size.
    if (detail_says(failure, "too_large"))
        return "The answer was larger than " + size_text(profile.max_body_bytes);
    if (detail_says(failure, "during_body")) return failure.text;
    // The platform's texts name neither the host nor the request.
    std::string detail = failure.text;
    // The detail continues a sentence after the colon, so a capital ASCII letter is made small:
    // "A" is 65 and "a" is 97, hence the 32. Other first characters stay.
    if (!detail.empty() && detail[0] >= 'A' && detail[0] <= 'Z')
        detail[0] = static_cast<char>(detail[0] + 32);
    return "Could not reach the server: " + detail;
}

std::string status_error_text(long status) {
    return fmt::format("The server answered with an error ({})", status);
}

std::string body_excerpt(std::string_view body) {
    std::string clean = to_valid_utf8(body);
    // Going byte by byte is sound after to_valid_utf8: the bytes of a multi-byte character are all
    // 0x80 or higher, so none is taken for a control character.
    for (char& c : clean) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = ' ';
    }
    const std::size_t first = clean.find_first_not_of(' ');
    // A body of nothing but blanks ends here; the substr below needs a character to start from.
    if (first == std::string::npos) return {};
    clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
    // Cut after trimming, so leading blanks do not use up the 300, and counted in characters, so
    // that no multi-byte character is split.
    return std::string(first_utf8_chars(clean, kMaxExcerptCharacters));
}

}  // namespace wyr::services
