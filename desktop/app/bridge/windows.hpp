#pragma once
// The program's windows as the page's shell requests see them: the main window and the
// pop-outs (GTK), or none at all (headless, where the page lives in a browser).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace wyr {

class EventSink;

// What the watchdog needs to know of the main window before it reloads the page.
struct MainWindowState {
    bool exists = false;
    bool visible = true;
    bool minimised = false;
};

struct PopoutRequest {
    std::string label;  // "popout-<name>"
    std::string url;    // a path of the page's own origin
    std::string title;
    int width = 0;
    int height = 0;
    std::optional<int> x;
    std::optional<int> y;
};

struct WindowPlace {
    std::string label;
    int x = 0, y = 0, w = 0, h = 0;
    bool max = false;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" takes every file
};

struct DialogRequest {
    enum class Kind { open_file, folder, save_file };
    Kind kind = Kind::open_file;
    std::optional<std::string> title;
    std::vector<FileFilter> filters;
    // The file name a save dialog proposes.
    std::optional<std::string> name;
};

// Every answer goes through `done`, possibly later and from another thread.
class WindowSystem {
public:
    using Done = std::function<void(nlohmann::json answer)>;
    // Answers nothing, or the error text.
    using Opened = std::function<void(std::optional<std::string> error)>;

    virtual ~WindowSystem() = default;
    virtual void open_popout(PopoutRequest request, Opened done) = 0;
    virtual void focus(const std::string& label) = 0;
    // What that window's close button does: for "main" the close protocol with the front end.
    virtual void request_close(const std::string& label) = 0;
    // [{label, x, y, w, h, max}] of the open windows.
    virtual void geometry(Done done) = 0;
    virtual void set_geometry(WindowPlace place) = 0;
    // [{x, y, w, h}] of the connected monitors.
    virtual void monitors(Done done) = 0;
    // The chosen path, or null.
    virtual void choose_path(DialogRequest request, Done done) = 0;
    // False where no native file dialog can open (headless): the page then uses the browser's.
    virtual bool has_file_dialogs() const { return true; }
    // Un-minimises, shows and focuses the main window (a second launch was handed over).
    virtual void present_main() = 0;
    // Blocking query, from any thread but the window thread.
    virtual MainWindowState main_window_state() = 0;
    virtual void reload(const std::string& label) = 0;
};

// The part of a pop-out's url that is a path of our own origin (a path, or an address of
// exactly that origin), without any fragment; none for anything else, so that the launch
// token never goes to another site.
std::optional<std::string> same_origin_path(std::string_view url, std::string_view origin);

// The label's pop-out name ("popout-log" → "log"), or the label itself.
std::string popout_name(std::string_view label);

// No desktop windows: the page runs in a browser, so pop-outs fall back to window.open,
// geometry and monitors are empty, and a reload is the "shell-reload" event.
class HeadlessWindows : public WindowSystem {
public:
    // main_close runs the main window's close handling (window_request_close "main");
    // main_page_open tells whether a browser has the main page open now.
    HeadlessWindows(EventSink& events, std::function<void()> main_close,
                    std::function<bool()> main_page_open);

    void open_popout(PopoutRequest request, Opened done) override;
    void focus(const std::string& label) override {}
    void request_close(const std::string& label) override;
    void geometry(Done done) override { done(nlohmann::json::array()); }
    void set_geometry(WindowPlace place) override {}
    void monitors(Done done) override { done(nlohmann::json::array()); }
    void choose_path(DialogRequest request, Done done) override { done(nullptr); }
    bool has_file_dialogs() const override { return false; }
    void present_main() override {}
    // The page in the browser counts as a visible main window while it is open.
    MainWindowState main_window_state() override { return {main_page_open_(), true, false}; }
    void reload(const std::string& label) override;

private:
    EventSink& events_;
    std::function<void()> main_close_;
    std::function<bool()> main_page_open_;
};

}  // namespace wyr
