#pragma once
// A local HTTPS server for the tests of the HTTPS client and the service clients: TLS on
// 127.0.0.1 with a certificate the test made, scripted routes, a record of every request,
// and the faults a real server shows on cue.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "test_certificates.hpp"

namespace wyr::testing {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    bool has_header(const std::string& lower_case_name) const { return headers.count(lower_case_name) != 0; }
};

// What a route answers, and how.
struct Reply {
    unsigned status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers = {};
    // Faults.
    std::chrono::milliseconds delay_before_headers{0};
    bool close_mid_body = false;  // announces the whole length, sends half, then hangs up
    bool chunked = false;         // no length announced

    static Reply json(std::string body) { return Reply{.body = std::move(body)}; }
    static Reply with_status(unsigned status, std::string body = "{}") {
        return Reply{.status = status, .body = std::move(body)};
    }
    static Reply redirect(std::string location, unsigned status = 302) {
        return Reply{.status = status, .body = "", .headers = {{"Location", std::move(location)}}};
    }
    static Reply html(std::string page = "<!doctype html><title>Maintenance</title><p>Back soon.</p>") {
        return Reply{.content_type = "text/html; charset=utf-8", .body = std::move(page)};
    }
    static Reply oversize(std::size_t bytes, bool announced = true) {
        return Reply{.body = std::string(bytes, 'x'), .chunked = !announced};
    }
    // Bytes that are no UTF-8: a lone continuation byte, an overlong slash, a cut sequence.
    static Reply invalid_utf8() { return Reply::json(std::string("{\"name\":\"A\x80\xc0\xaf\xe2\x82\"}")); }
};

using Route = std::function<Reply(const RecordedRequest&)>;

// A reply as the bytes Beast would write for it (HTTP/1.1 as version 11): the fakes send it as one
// buffer, so that Beast's asynchronous HTTP writer over TLS is not compiled in each of them.
std::string reply_bytes(const Reply& reply, unsigned version, bool keep_alive);

class HttpsFake {
public:
    // Listens on 127.0.0.1 (any free port) and shows `identity` to every client.
    explicit HttpsFake(const TlsIdentity& identity);
    ~HttpsFake();  // stops at once, whatever is in flight
    HttpsFake(const HttpsFake&) = delete;
    HttpsFake& operator=(const HttpsFake&) = delete;

    std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:PORT" followed by `target`.
    std::string url(std::string_view target) const;

    // Answers `target` (path and query, any method); a request whose whole target has no
    // route takes its path's route, and an unknown target gets a 404.
    void route(std::string target, Route route);
    void route(std::string target, Reply reply);

    // Every request read so far, in order of arrival.
    std::vector<RecordedRequest> requests() const;
    // Waits until `count` requests have been read; false after `timeout`.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Server;
    Reply answer(const RecordedRequest& request);

    std::unique_ptr<Server> server_;
    std::uint16_t port_ = 0;
    // Guards routes_ and requests_: the server's thread reads and records, the test writes
    // and reads.
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::map<std::string, Route> routes_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

// A port that takes connections and never says a word, not even the TLS greeting.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    std::uint16_t port() const { return port_; }

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace wyr::testing
