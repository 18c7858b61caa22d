#pragma once
// A browser's requests to the remote screen, made with libcurl as a real client would.
#include <curl/curl.h>

#include <string>
#include <vector>

namespace wyr::remote::testing {

struct Reply {
    long status = 0;  // 0: the request failed
    std::string body;
    std::string headers;

    // The line must match in case and up to its end: "X-Count: 1" is not found in "X-Count: 10".
    bool has_header(const std::string& line) const { return headers.find(line + "\r\n") != std::string::npos; }
};

struct Request {
    std::string method = "GET";
    std::string path = "/";
    std::vector<std::string> headers;
    std::string body;
    // A client that gives up waits no longer than this.
    long timeout_ms = 10'000;
    // The local address to send from ("127.0.0.2"), or the system's choice.
    std::string source;
};

// Serves as curl's callback for both body and headers, which may arrive in pieces. Returning
// anything but the full byte count would make curl abort the transfer.
inline std::size_t append_to(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

inline Reply fetch(std::uint16_t port, const Request& request) {
    Reply reply;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + request.path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // This changes only the method word. A POST still needs its body set, and a HEAD needs NOBODY,
    // or curl would wait for a body that never comes.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "POST") {
        // Curl doesn't copy these bytes, so request.body must live until the transfer ends. The
        // explicit size lets a body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_slist* headers = nullptr;
    bool typed = false;
    for (const std::string& h : request.headers) {
        headers = curl_slist_append(headers, h.c_str());
        if (h.rfind("Content-Type", 0) == 0) typed = true;
    }
    // Without this, curl would label the body as a URL-encoded form. The check above is
    // case-sensitive, so a test overriding the type must spell it "Content-Type".
    if (request.method == "POST" && !typed) headers = curl_slist_append(headers, "Content-Type: application/json");
    // No "Expect: 100-continue" wait before a large body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // An empty string offers every encoding curl was built with and unpacks the answer, so tests
    // compare plain text.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    // The "host!" prefix makes curl read the value as an address and not as the name of a network
    // interface.
    const std::string interface = "host!" + request.source;
    if (!request.source.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, interface.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_to);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_to);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    // A transfer that breaks off or times out keeps status 0, even if some headers or body had
    // already arrived.
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // Curl keeps a pointer to the list, so it can be freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

inline Reply get(std::uint16_t port, const std::string& path, std::vector<std::string> headers = {}) {
    return fetch(port, {.method = "GET", .path = path, .headers = std::move(headers)});
}

inline Reply post(std::uint16_t port, const std::string& path, std::string body,
                  std::vector<std::string> headers = {}) {
    return fetch(port, {.method = "POST", .path = path, .headers = std::move(headers), .body = std::move(body)});
}

}  // namespace wyr::remote::testing
