#pragma once
// The desktop windows: the main window and the pop-outs, each a WebKitGTK view of the page.
// All GTK work happens on the GTK thread (the main thread); the requests below may come
// from any thread and are carried out there.
#include <map>
#include <string>

#include "windows.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace wyr {

// Connects to the display; false when there is none. Call on the main thread first.
bool open_display(int& argc, char**& argv);

// The version of the WebKitGTK library in use, e.g. "WebKitGTK 2.44.1".
std::string webview_version();

class GtkWindows : public WindowSystem {
public:
    // main_close runs on the GTK thread for every close request of the main window.
    explicit GtkWindows(std::function<void()> main_close);

    // The page's origin and this launch's token, which every window's address carries.
    void set_page(std::uint16_t port, std::string token);
    // Opens the main window on the page. GTK thread.
    void show_main();
    // The main window's web view, or nullptr before show_main. GTK thread.
    WebKitWebView* main_view() const;

    void open_popout(PopoutRequest request, Opened done) override;
    void focus(const std::string& label) override;
    void request_close(const std::string& label) override;
    void geometry(Done done) override;
    void set_geometry(WindowPlace place) override;
    void monitors(Done done) override;
    void choose_path(DialogRequest request, Done done) override;
    void present_main() override;
    MainWindowState main_window_state() override;
    void reload(const std::string& label) override;

private:
    struct Window {
        GtkWidget* window;
        WebKitWebView* view;
    };
    Window make_window(const std::string& label, const std::string& title, int width, int height,
                       const std::string& path);
    std::string origin() const;
    void forget(const std::string& label);
    static int on_delete(GtkWidget*, void*, void* self);
    static void on_destroy(GtkWidget* widget, void* self);

    std::function<void()> main_close_;
    // Set once before any window opens.
    std::uint16_t port_ = 0;
    std::string token_;
    // The open windows by label; GTK thread only.
    std::map<std::string, Window> windows_;
};

}  // namespace wyr
