/*
 * Turns window requests into what a browser-only run can do (a refusal, a callback or an event)
 * and reduces pop-out addresses and labels to plain paths and names.
 */
#include "windows.hpp"

#include "command_handler.hpp"

namespace wyr {

std::optional<std::string> same_origin_path(std::string_view url, std::string_view origin) {
    // The bare prefix test also matches a longer port: with an origin ending in :80, an address on
    // :8080 with path /a leaves "80/a", which the leading-slash test below refuses.
    if (url.starts_with(origin)) url.remove_prefix(origin.size());
    // "//host/..." is another site to a browser.
    if (!url.starts_with('/') || url.starts_with("//")) return std::nullopt;
    return std::string(url.substr(0, url.find('#')));
}

std::string popout_name(std::string_view label) {
    constexpr std::string_view prefix = "popout-";
    if (label.starts_with(prefix)) label.remove_prefix(prefix.size());
    return std::string(label);
}

HeadlessWindows::HeadlessWindows(EventSink& events, std::function<void()> main_close,
                                 std::function<bool()> main_page_open)
    : events_(events), main_close_(std::move(main_close)), main_page_open_(std::move(main_page_open)) {}

void HeadlessWindows::open_popout(PopoutRequest, Opened done) {
    done("No desktop windows in headless mode.");
}

void HeadlessWindows::request_close(const std::string& label) {
    // Other labels are dropped without an answer.
    if (label == "main") main_close_();
}

void HeadlessWindows::reload(const std::string& label) {
    events_.emit("shell-reload", {{"label", label}});
}

}  // namespace wyr
