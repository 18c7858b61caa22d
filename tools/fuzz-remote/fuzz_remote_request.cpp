// Checks on any bytes a client may send the remote screen: the head parses within its limit or
// is refused, the access rules answer without crashing, the PIN taken from a body is never longer
// than the body, the poll position reads as a number or 0, and the marked page is valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include "remote_rules.hpp"
#include "wyr/utf8.hpp"

namespace http = boost::beast::http;

namespace {

std::string_view view(boost::beast::string_view s) {
    return {s.data(), s.size()};
}

void check_head(std::string_view bytes) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(8 * 1024);
    parser.body_limit(1024 * 1024);
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (!parser.is_header_done()) return;
    const auto& req = parser.get();
    const std::string_view host = view(req[http::field::host]);
    (void)wyr::remote::host_allowed(host, 8765, "shack-pc");
    (void)wyr::remote::origin_allowed(view(req[http::field::origin]), host);
    (void)wyr::remote::is_json_content_type(view(req[http::field::content_type]));
    const std::string_view target = view(req.target());
    const std::size_t question = target.find('?');
    if (question != std::string_view::npos) (void)wyr::remote::read_after(target.substr(question + 1));
    if (parser.is_done()) {
        const auto pin = wyr::remote::extract_pin(req.body());
        if (pin && pin->size() > req.body().size()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_head(bytes);
    const auto pin = wyr::remote::extract_pin(bytes);
    if (pin && pin->size() > size) std::abort();
    if (pin) (void)wyr::remote::pin_matches("482913", *pin);
    (void)wyr::remote::read_after(bytes);
    const std::string marked = wyr::remote::mark_index_page(bytes);
    if (!wyr::is_valid_utf8(marked) || marked.find("<script>window.__QV_REMOTE__=1</script>") == std::string::npos)
        std::abort();
    return 0;
}
