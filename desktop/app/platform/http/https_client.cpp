/*
 * Sends a request through libcurl and follows redirects itself, one Hop at a time, so that each
 * new address is checked before anything goes to it. send() checks the request, sets one deadline
 * for the whole chain and calls send_hop() until an answer names no redirect. send_hop() runs a
 * single transfer on handles of its own, so concurrent calls share only the limits, the CA bundle
 * path, the shutdown flag and the set of running transfers. A transfer joins that set with enrol()
 * and must pass leave() before its multi handle is freed, because shut_down() wakes the handles it
 * finds there.
 */
#include "https_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "web_address.hpp"

namespace wyr::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCertificateRefused = "The server's certificate could not be verified.";
constexpr const char* kShutDown = "The request was cancelled because the program is closing.";

Error error(ErrorCode code, std::string text, nlohmann::json details = nullptr) {
    return Error{code, std::move(text), std::move(details)};
}

// Header names ignore case, hence the lower-casing. The caller's flag can add a header to the
// credentials but cannot take these three names out.
bool is_credential(const Header& header) {
    const std::string name = ascii_lower(header.name);
    return header.credential || name == "authorization" || name == "proxy-authorization" || name == "cookie";
}

// Collects the body and stops the transfer once it passes the cap.
struct BodySink {
    std::string body;
    std::size_t cap = 0;
    bool oversize = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    const std::size_t bytes = size * count;
    // A body of exactly cap bytes passes. Returning fewer bytes than were offered makes libcurl
    // abort with a write error; send_hop() looks at oversize before the code, so the caller still
    // gets too_large().
    if (sink.body.size() + bytes > sink.cap) {
        sink.oversize = true;
        return 0;
    }
    sink.body.append(data, bytes);
    return bytes;
}

Error too_large() {
    return error(ErrorCode::io, "The server's answer is larger than the program accepts.", {{"too_large", true}});
}

// curl's texts may name the host, so only the code is read.
Error transfer_error(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST: return error(ErrorCode::offline, "The server's name could not be found.");
        case CURLE_COULDNT_CONNECT: return error(ErrorCode::offline, "Could not connect to the server.");
        case CURLE_OPERATION_TIMEDOUT: return error(ErrorCode::offline, "The server did not answer in time.");
        case CURLE_PEER_FAILED_VERIFICATION: return error(ErrorCode::io, kCertificateRefused);
        case CURLE_SSL_CONNECT_ERROR:
            return error(ErrorCode::io, "A secure connection to the server could not be made.");
        case CURLE_SSL_CACERT_BADFILE:
            return error(ErrorCode::io, "The trusted certificate authorities could not be read.");
        // Comes when the server announces a length above CURLOPT_MAXFILESIZE_LARGE; a body without
        // an announced length is stopped by write_body() instead.
        case CURLE_FILESIZE_EXCEEDED: return too_large();
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return error(ErrorCode::io, "The connection to the server broke off.");
        case CURLE_WEIRD_SERVER_REPLY: return error(ErrorCode::io, "The server's answer could not be read.");
        case CURLE_URL_MALFORMAT: return error(ErrorCode::invalid_argument, "The address is not a valid web address.");
        default: return error(ErrorCode::internal, std::string("The request failed: ") + curl_easy_strerror(code));
    }
}

std::optional<std::string> ca_bundle_from_environment() {
    const char* file = std::getenv("SSL_CERT_FILE");
    // An empty variable counts as unset, so the system's store stays in use.
    if (file == nullptr || *file == '\0') return std::nullopt;
    return std::string(file);
}

// One flag for the whole process, not one per client: curl_global_init() has to run before other
// libcurl calls, and two clients may be constructed at the same time.
std::once_flag curl_started;

}  // namespace

// One request as sent to one server: a redirect makes the next.
struct HttpsClient::Hop {
    Method method = Method::get;
    std::string url;
    std::vector<Header> headers;
    std::string body;
    bool any_status = false;
};

HttpsClient::HttpsClient(Limits limits) : limits_(limits), ca_bundle_(ca_bundle_from_environment()) {
    std::call_once(curl_started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Wakes the running transfers but does not wait for them: threads inside send() must have returned
// before the client is destroyed, as they still use its members.
HttpsClient::~HttpsClient() {
    shut_down();
}

void HttpsClient::shut_down() {
    const std::lock_guard lock(mutex_);
    // Set under the lock that enrol() takes for its test. A transfer is therefore either in the
    // set already and gets woken, or sees the flag and does not start.
    shut_down_.store(true);
    for (void* multi : in_flight_) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

bool HttpsClient::enrol(void* multi) {
    const std::lock_guard lock(mutex_);
    if (shut_down_.load()) return false;
    in_flight_.insert(multi);
    return true;
}

void HttpsClient::leave(void* multi) {
    const std::lock_guard lock(mutex_);
    in_flight_.erase(multi);
}

Result<Response> HttpsClient::send(const Request& request) {
    const auto origin = origin_of(request.url);
    if (!origin || origin->scheme != "https")
        return error(ErrorCode::invalid_argument, "Only secure (https) web addresses can be used.");
    if (request.method == Method::get && !request.body.empty())
        return error(ErrorCode::invalid_argument, "A GET request carries no body.");
    // Only saves the work of preparing a transfer; the test that settles a race with shut_down()
    // is the one in enrol().
    if (shut_down_.load()) return error(ErrorCode::io, kShutDown);

    const Clock::time_point deadline = Clock::now() + limits_.total_timeout;
    Hop hop{request.method, request.url, request.headers, request.body, request.any_status};
    Origin current = *origin;
    for (int redirects = 0;; ++redirects) {
        std::optional<std::string> redirect;
        auto answer = send_hop(hop, deadline, redirect);
        if (!redirect) return answer;
        // With a limit of 3, the redirects met at counts 0, 1 and 2 are followed and the fourth,
        // at count 3, is refused.
        if (redirects == limits_.max_redirects)
            return error(ErrorCode::io, "The server redirected the request too many times.");
        const auto next = origin_of(*redirect);
        if (!next || next->scheme != "https")
            return error(ErrorCode::io, "The server redirected the request to an address that is not secure.");
        if (request.same_origin_redirects && !(*next == *origin))
            return error(ErrorCode::io, "The server redirected the request to another server.");
        // Compared with the server just asked, not the first one. The headers are erased for good:
        // a later redirect back to the first server does not bring them back.
        if (!(*next == current)) std::erase_if(hop.headers, is_credential);
        // A 303 always, and a 301 or 302 after a POST, continue as a GET, as browsers do.
        const long status = answer.ok() ? answer.value().status : 0;
        if (status == 303 || ((status == 301 || status == 302) && hop.method == Method::post)) {
            // Other redirects, such as a 307 or a 302 after a PUT, keep both the method and the
            // body.
            hop.method = Method::get;
            hop.body.clear();
        }
        hop.url = *redirect;
        current = *next;
    }
}

// Makes one transfer. A redirect answer comes back as a success with its address in `redirect`,
// which otherwise stays empty; whether to follow it is decided in send().
Result<Response> HttpsClient::send_hop(const Hop& hop, Clock::time_point deadline,
                                       std::optional<std::string>& redirect) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // libcurl takes a CURLOPT_TIMEOUT_MS of 0 as no limit at all, so a used-up deadline has to end
    // here. Less than one whole millisecond left also counts as used up.
    if (left.count() <= 0) return error(ErrorCode::offline, "The server did not answer in time.");

    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return error(ErrorCode::internal, "The request could not be prepared.");
    CURL* handle = easy.get();
    BodySink sink;
    sink.cap = limits_.max_body_bytes;

    curl_easy_setopt(handle, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // An empty proxy, not none: libcurl would otherwise take one from https_proxy or all_proxy.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    // libcurl must not follow redirects on its own, or the checks and the removal of credentials
    // in send() would be passed by.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for time-outs, which do not go together with requests on
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca_bundle_) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca_bundle_->c_str());
        // Without this a CA directory built into libcurl would be trusted beside the named bundle.
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.max_body_bytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    curl_slist* list = nullptr;
    // "Name;" is libcurl's way to send an empty header: "Name:" would remove it instead.
    for (const Header& header : hop.headers)
        list = curl_slist_append(
            list, (header.value.empty() ? header.name + ";" : header.name + ": " + header.value).c_str());
    // No "100 Continue" round trip before a body.
    list = curl_slist_append(list, "Expect:");
    // libcurl does not copy the list, so it has to live until the transfer is over. Appending
    // returns the head, which makes this one pointer own all entries.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned_list(list, curl_slist_free_all);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);

    // A POST or PUT with an empty body still announces a length of 0; a DELETE gets body options
    // only when it has something to send.
    const bool with_body = hop.method == Method::post || hop.method == Method::put || !hop.body.empty();
    switch (hop.method) {
        case Method::get: curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L); break;
        case Method::post: curl_easy_setopt(handle, CURLOPT_POST, 1L); break;
        // Replaces only the method word. The body options below are what make libcurl send data
        // with it.
        case Method::put: curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT"); break;
        case Method::del: curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
    }
    if (with_body) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
        // libcurl keeps the pointer and makes no copy, so hop.body must not change during the
        // transfer. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, hop.body.data());
    }

    // The multi interface only so that shut_down() can wake the wait at once.
    const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi) return error(ErrorCode::internal, "The request could not be prepared.");
    curl_multi_add_handle(multi.get(), handle);
    if (!enrol(multi.get())) {
        curl_multi_remove_handle(multi.get(), handle);
        return error(ErrorCode::io, kShutDown);
    }
    int running = 1;
    bool failed = false;
    while (running > 0 && !shut_down_.load()) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) failed = true;
        if (failed || running == 0 || shut_down_.load()) break;
        // Waits a second at most. A wakeup that arrives just before the poll is not lost: the poll
        // then returns at once and the loop sees the flag.
        if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) failed = true;
        if (failed) break;
    }
    leave(multi.get());
    CURLcode code = CURLE_OK;
    int queued = 0;
    // Read before the easy handle is removed, since the message does not outlive the removal.
    const CURLMsg* message = curl_multi_info_read(multi.get(), &queued);
    const bool done = message != nullptr && message->msg == CURLMSG_DONE;
    if (done) code = message->data.result;
    curl_multi_remove_handle(multi.get(), handle);

    // A transfer that had already finished keeps its result even when shut_down() came at the same
    // moment.
    if (!done && shut_down_.load()) return error(ErrorCode::io, kShutDown);
    if (!done || failed) return error(ErrorCode::internal, "The request failed.");
    if (sink.oversize) return too_large();
    Response response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    if (code != CURLE_OK) {
        Error broken = transfer_error(code);
        // A status other than 0 means the server had begun to answer. Errors that already have
        // details, such as too_large, keep them.
        if (response.status != 0 && broken.details.is_null())
            broken.details = {{"during_body", true}, {"status", response.status}};
        return broken;
    }

    // The texts curl_easy_getinfo() hands out belong to the handle, so they are copied into
    // strings before it is freed.
    const char* content_type = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr)
        response.content_type = content_type;
    const char* location = nullptr;
    // Stands before the status check, so redirects are followed with any_status too.
    // CURLINFO_REDIRECT_URL is a full URL even if the server sent a relative one. A 304 without a
    // Location goes on below as an ordinary status.
    if (response.status >= 300 && response.status < 400 &&
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
        redirect = location;
        return response;
    }
    if (!hop.any_status && (response.status < 200 || response.status >= 300)) {
        return error(ErrorCode::http_status,
                     "The server refused the request (status " + std::to_string(response.status) + ").",
                     {{"status", response.status}});
    }
    response.body = std::move(sink.body);
    return response;
}

}  // namespace wyr::http
