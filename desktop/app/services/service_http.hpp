#pragma once
// The requests of every outside service (QRZ, LoTW, eQSL, QSL Master, PSK Reporter, the solar
// feed) through the platform's HTTPS client: one client profile, GETs with their query, form
// POSTs, bodies read as text, and the error texts the operator reads. No text made here holds
// the request's address: LoTW, eQSL and the QRZ XML login carry the password in the query.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "https_client.hpp"
#include "wyr/result.hpp"

namespace wyr::services {

// The client settings every service request shares. Tests shorten the times and the cap.
struct ServiceProfile {
    // For the whole request: connecting, sending, redirects and reading the body.
    std::chrono::milliseconds total_timeout{20'000};
    std::chrono::milliseconds connect_timeout{30'000};
    std::size_t max_body_bytes = 64 * 1024 * 1024;
    int max_redirects = 5;
};

struct QueryPair {
    std::string name;
    std::string value;
};

// The pairs as application/x-www-form-urlencoded, in order: "a=x+y&b=" (a blank is "+", an
// empty value keeps its "=").
std::string form_encode(const std::vector<QueryPair>& pairs);

// `url` with the pairs appended to its query; unchanged when there are none.
std::string url_with_query(std::string_view url, const std::vector<QueryPair>& pairs);

// A final answer, whatever its status, with its body as text.
struct ServiceAnswer {
    long status = 0;
    std::string body;
};

// A GET of `url` with `pairs` in its query: the body text of a status below 400. Failures
// carry the platform's code (offline, io, http_status, ...) and the text of http_error_text.
Result<std::string> svc_http_get(const ServiceProfile& profile, std::string_view url,
                                 const std::vector<QueryPair>& pairs);

// A POST of `fields` as a form body with `headers`: every status comes back with its body.
// Failures (no answer, a body that could not be read) as for svc_http_get.
Result<ServiceAnswer> svc_http_post_form(const ServiceProfile& profile, std::string_view url,
                                         const std::vector<QueryPair>& fields,
                                         std::vector<http::Header> headers = {});

// The bytes of a body as UTF-8 text, each malformed byte replaced by U+FFFD; valid text is
// taken over as it is, without a copy.
std::string read_body_text(std::string bytes);

// What the operator reads for an exchange that brought no answer: "The answer was larger
// than 64 MiB", the read failure itself once the status line had arrived, else "Could not
// reach the server: {detail}". An error status is status_error_text's.
std::string http_error_text(const Error& failure, const ServiceProfile& profile);

// "The server answered with an error ({status})".
std::string status_error_text(long status);

// A server's body as an error text may quote it: control characters made blanks, white space
// trimmed, at most 300 characters.
std::string body_excerpt(std::string_view body);

}  // namespace wyr::services
