#pragma once
// The one HTTPS client of every online service: libcurl with OpenSSL, the peer's certificate
// and host name always verified, redirects followed only to https and without credentials to
// another server, bounded in time and size, and ended at shutdown. No URL and no header ever
// reaches an error text; the client writes no log lines.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "wyr/result.hpp"

namespace wyr::http {

enum class Method { get, post, put, del };

struct Header {
    std::string name;
    std::string value;
    // Sent to the request's own host and port only, never across a redirect to another one.
    // Authorization and Cookie are treated so whatever this says.
    bool credential = false;
};

struct Request {
    Method method = Method::get;
    std::string url;  // https only
    std::vector<Header> headers;
    std::string body;  // none for GET
    // The final answer of any status comes back as a Response, body included, for services
    // whose error answers say why; otherwise only a 2xx does.
    bool any_status = false;
    // Redirects are followed only to the request's own scheme, host and port.
    bool same_origin_redirects = false;
};

struct Response {
    long status = 0;
    std::string content_type;  // as the server sent it; empty when it sent none
    std::string body;          // the bytes as they came, whatever they are
};

struct Limits {
    std::chrono::milliseconds connect_timeout{10'000};
    // For the whole request, redirects included.
    std::chrono::milliseconds total_timeout{30'000};
    std::size_t max_body_bytes = 8 * 1024 * 1024;
    int max_redirects = 5;
};

class HttpsClient {
public:
    // Trusts the system's CA store, or only the bundle that SSL_CERT_FILE names when it is set
    // (the tests' own CA).
    explicit HttpsClient(Limits limits);
    ~HttpsClient();
    HttpsClient(const HttpsClient&) = delete;
    HttpsClient& operator=(const HttpsClient&) = delete;

    // The final answer of a 2xx status (of any status with any_status). Errors: invalid_argument (not an https URL, a GET with
    // a body), offline (no such host, no connection, out of time), http_status (details
    // {"status": N}), io (certificate refused, broken connection, body too large, a redirect
    // refused, shut down), internal. A body too large has the details {"too_large": true};
    // a failure after the status line arrived has {"during_body": true, "status": N}. Proxy
    // settings of the environment are not read. Safe to call from several threads at once.
    Result<Response> send(const Request& request);

    // Ends every request in flight at once with an io error and refuses later ones.
    void shut_down();

private:
    struct Hop;
    Result<Response> send_hop(const Hop& hop, std::chrono::steady_clock::time_point deadline,
                              std::optional<std::string>& redirect);
    bool enrol(void* multi);
    void leave(void* multi);

    const Limits limits_;
    const std::optional<std::string> ca_bundle_;
    std::atomic<bool> shut_down_{false};
    // Guards in_flight_: shut_down() wakes each transfer's poll while it is registered, and
    // a transfer leaves the set before its handle is freed.
    std::mutex mutex_;
    std::set<void*> in_flight_;
};

}  // namespace wyr::http
