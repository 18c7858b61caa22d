/*
 * Keeps one GTK window with a WebKitGTK view per label and carries out requests on them on the GTK
 * thread. A request wraps its work in a task for on_gtk_thread, and results come back through the
 * caller's callback; only main_window_state blocks for its answer. make_window enters each new
 * window in windows_, where the tasks look labels up, and the destroy signal takes it out again.
 * The map has no lock because it belongs to that one thread. open_display comes first, then
 * set_page, then show_main, since port and token go into each window's address.
 */
#include "gtk_windows.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "applog.hpp"

namespace wyr {
namespace {

using Json = nlohmann::json;

// Both minimums are in GTK's logical pixels, so they are compared with sizes only after unscaled
// has been applied.
constexpr int kMinWidth = 420;
constexpr int kMinHeight = 300;
// The page's own background, so that a window shows no white flash while it loads.
constexpr GdkRGBA kBackground{0x04 / 255.0, 0x07 / 255.0, 0x0d / 255.0, 1.0};
// The longest main_window_state holds up its caller before it falls back to an assumed state.
constexpr auto kQueryTimeout = std::chrono::seconds(2);

// Runs task on the GTK thread (at once when called there); a failure is logged, not thrown.
void on_gtk_thread(std::function<void()> task) {
    // The task may run after the caller has returned, so it lives on the heap; GLib calls the
    // delete function below once the task has run.
    auto* owned = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            // An exception must not unwind through GLib's C frames, so it ends here.
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (...) {
                log_panic("window task");
            }
            // Removing the source makes the task run once; G_SOURCE_CONTINUE would repeat it.
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Physical pixels, as the page's saved layout counts them.
int scaled(GtkWidget* window, int logical) {
    return logical * gtk_widget_get_scale_factor(window);
}
// The inverse of scaled, rounding toward zero: at scale 2, 801 physical pixels become 400. The
// lower bound of 1 keeps the division defined.
int unscaled(GtkWidget* window, int physical) {
    return physical / std::max(1, gtk_widget_get_scale_factor(window));
}

}  // namespace

// GTK takes the options it recognises out of argc and argv, hence the references. Unlike gtk_init,
// gtk_init_check reports a missing display instead of ending the program.
bool open_display(int& argc, char**& argv) {
    // The web view keeps the page's storage under this name.
    g_set_prgname("wyr-decoder");
    return gtk_init_check(&argc, &argv);
}

// Asks the library loaded at run time, not the version macros of the headers it was built with.
std::string webview_version() {
    return fmt::format("WebKitGTK {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                       webkit_get_micro_version());
}

GtkWindows::GtkWindows(std::function<void()> main_close) : main_close_(std::move(main_close)) {}

void GtkWindows::set_page(std::uint16_t port, std::string token) {
    port_ = port;
    token_ = std::move(token);
}

std::string GtkWindows::origin() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

// Builds the window, starts loading the page and registers the window under its label, but leaves
// showing it to the caller, who can still place it first. The path must begin with "/" because it
// is put straight after the port. GTK thread only.
GtkWindows::Window GtkWindows::make_window(const std::string& label, const std::string& title, int width,
                                           int height, const std::string& path) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), std::max(width, kMinWidth), std::max(height, kMinHeight));
    gtk_widget_set_size_request(window, kMinWidth, kMinHeight);
    GtkWidget* view = webkit_web_view_new();
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &kBackground);
    gtk_container_add(GTK_CONTAINER(window), view);
    // The label rides along for the window's signal handlers.
    g_object_set_data_full(G_OBJECT(window), "wyr-label", g_strdup(label.c_str()), g_free);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    // The token travels in the fragment, which a browser engine keeps to itself and does not send
    // in the HTTP request; the page's script can read it there.
    const std::string address = origin() + path + "#token=" + token_;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    Window made{window, WEBKIT_WEB_VIEW(view)};
    windows_[label] = made;
    return made;
}

void GtkWindows::show_main() {
    Window main = make_window("main", "WYR Decoder", 1280, 800, "/");
    gtk_widget_show_all(main.window);
}

WebKitWebView* GtkWindows::main_view() const {
    auto found = windows_.find("main");
    return found == windows_.end() ? nullptr : found->second.view;
}

int GtkWindows::on_delete(GtkWidget* widget, void*, void* self) {
    try {
        // A copy, because the window owns the stored text and request_close may destroy the window
        // before this handler returns.
        const std::string label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "wyr-label"));
        static_cast<GtkWindows*>(self)->request_close(label);
    } catch (...) {
        log_panic("window close button");
    }
    // Held back always: a pop-out is destroyed by request_close, the main window only ever
    // ends with the program.
    return TRUE;
}

// Runs however the window came to be destroyed, so windows_ keeps no pointer to a dead widget.
void GtkWindows::on_destroy(GtkWidget* widget, void* self) {
    try {
        const std::string label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "wyr-label"));
        static_cast<GtkWindows*>(self)->forget(label);
    } catch (...) {
        log_panic("window closed");
    }
}

// Only a pop-out that was really in the map is logged; a second call for the same label does
// nothing.
void GtkWindows::forget(const std::string& label) {
    if (windows_.erase(label) && label != "main")
        program_log_line("ui", "pop-out " + popout_name(label) + " closed");
}

// Calls done with no value on success and with an error text when the address is refused. A label
// that is already open counts as success: its window is brought to the front, and the new address,
// size and position are ignored.
void GtkWindows::open_popout(PopoutRequest request, Opened done) {
    on_gtk_thread([this, request = std::move(request), done = std::move(done)] {
        if (auto open = windows_.find(request.label); open != windows_.end()) {
            gtk_window_present(GTK_WINDOW(open->second.window));
            return done(std::nullopt);
        }
        // Only the path is kept, and make_window puts it behind this program's own origin again.
        const std::optional<std::string> path = same_origin_path(request.url, origin());
        if (!path) return done("The window's address is not a page of this program: " + request.url);
        Window made = make_window(request.label, request.title, request.width, request.height, *path);
        // A position needs both coordinates; with one missing, the window manager places the
        // window. The move comes before showing, so the window does not appear elsewhere first.
        if (request.x && request.y)
            gtk_window_move(GTK_WINDOW(made.window), unscaled(made.window, *request.x),
                            unscaled(made.window, *request.y));
        gtk_widget_show_all(made.window);
        program_log_line("ui", "pop-out " + popout_name(request.label) + " opened");
        done(std::nullopt);
    });
}

void GtkWindows::focus(const std::string& label) {
    on_gtk_thread([this, label] {
        if (auto open = windows_.find(label); open != windows_.end())
            gtk_window_present(GTK_WINDOW(open->second.window));
    });
}

// The main window is not destroyed here: main_close_ decides what happens. For a pop-out,
// gtk_widget_destroy emits "destroy" before it returns, so on_destroy has already erased the map
// entry and the iterator must not be used afterwards.
void GtkWindows::request_close(const std::string& label) {
    on_gtk_thread([this, label] {
        if (label == "main") return main_close_();
        if (auto open = windows_.find(label); open != windows_.end()) gtk_widget_destroy(open->second.window);
    });
}

// Answers with one object per open window, in label order, or an empty array when none is open.
// Values are physical pixels: at scale 2, a logical width of 640 is reported as 1280.
void GtkWindows::geometry(Done done) {
    on_gtk_thread([this, done = std::move(done)] {
        Json places = Json::array();
        for (const auto& [label, window] : windows_) {
            GtkWindow* w = GTK_WINDOW(window.window);
            int x = 0, y = 0, width = 0, height = 0;
            gtk_window_get_position(w, &x, &y);
            gtk_window_get_size(w, &width, &height);
            places.push_back({{"label", label},
                              {"x", scaled(window.window, x)},
                              {"y", scaled(window.window, y)},
                              {"w", scaled(window.window, width)},
                              {"h", scaled(window.window, height)},
                              {"max", static_cast<bool>(gtk_window_is_maximized(w))}});
        }
        done(std::move(places));
    });
}

// Takes the physical pixels that geometry reports; an unknown label is ignored. Sizes are
// converted before the minimum is applied: at scale 2, a width of 600 becomes 300 and is raised to
// 420.
void GtkWindows::set_geometry(WindowPlace place) {
    on_gtk_thread([this, place = std::move(place)] {
        auto open = windows_.find(place.label);
        if (open == windows_.end()) return;
        GtkWidget* widget = open->second.window;
        GtkWindow* w = GTK_WINDOW(widget);
        // The order matters: the window leaves the maximised state first so that move and resize
        // act on its normal place, and is maximised last so that it can return to that place.
        gtk_window_unmaximize(w);
        gtk_window_move(w, unscaled(widget, place.x), unscaled(widget, place.y));
        gtk_window_resize(w, std::max(unscaled(widget, place.w), kMinWidth),
                          std::max(unscaled(widget, place.h), kMinHeight));
        if (place.max) gtk_window_maximize(w);
    });
}

// Lists each monitor's area in physical pixels by its own scale: 1920 by 1080 at scale 2 gives
// 3840 by 2160. Without a display the list is empty.
void GtkWindows::monitors(Done done) {
    on_gtk_thread([done = std::move(done)] {
        Json list = Json::array();
        GdkDisplay* display = gdk_display_get_default();
        for (int i = 0; display != nullptr && i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            const int scale = gdk_monitor_get_scale_factor(monitor);
            list.push_back({{"x", area.x * scale},
                            {"y", area.y * scale},
                            {"w", area.width * scale},
                            {"h", area.height * scale}});
        }
        done(std::move(list));
    });
}

// Shows the dialog and returns without waiting; done gets the chosen path as text, or null when
// the user cancels or the choice has no local file name. Filters apply to each kind of dialog, the
// suggested name only to saving.
void GtkWindows::choose_path(DialogRequest request, Done done) {
    on_gtk_thread([this, request = std::move(request), done = std::move(done)] {
        auto main = windows_.find("main");
        GtkWindow* parent = main == windows_.end() ? nullptr : GTK_WINDOW(main->second.window);
        using Kind = DialogRequest::Kind;
        const bool folder = request.kind == Kind::folder;
        const char* title =
            request.title ? request.title->c_str() : (folder ? "Choose a folder" : "Choose a file");
        const GtkFileChooserAction action = folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : request.kind == Kind::save_file ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
        if (request.kind == Kind::save_file) {
            gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
            if (request.name)
                gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), request.name->c_str());
        }
        for (const FileFilter& wanted : request.filters) {
            // The new filter has a floating reference that the chooser takes over, so it is not
            // released here.
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, wanted.name.c_str());
            for (const std::string& ext : wanted.extensions) {
                if (ext == "*") {
                    gtk_file_filter_add_pattern(filter, "*");
                    continue;
                }
                // Extensions match in either case ("WAV" as well as "wav").
                std::string pattern = "*.";
                // Letters become a pair and other characters stay as they are: "mp3" gives
                // "*.[mM][pP]3".
                for (char c : ext) {
                    const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
                    pattern += lower == upper ? std::string(1, c) : fmt::format("[{}{}]", lower, upper);
                }
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            }
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        }
        // The answer comes long after this task and its captures are gone, so the signal handler
        // gets its own copy of done. It is deleted with the handler's closure.
        auto* owned = new Done(done);
        g_signal_connect_data(
            chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                Json answer = nullptr;
                if (response == GTK_RESPONSE_ACCEPT) {
                    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                        answer = std::string(path);
                        g_free(path);
                    }
                }
                try {
                    (*static_cast<Done*>(data))(std::move(answer));
                } catch (...) {
                    log_panic("file dialog");
                }
                // Drops the reference gtk_file_chooser_native_new gave us; nothing else releases
                // the dialog. It stands after the catch so that a failing callback does not leak
                // it.
                g_object_unref(dialog);
            }),
            owned, +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags{});
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

// Brings the window back whether it is minimised, hidden or merely behind others; does nothing
// before show_main.
void GtkWindows::present_main() {
    on_gtk_thread([this] {
        auto main = windows_.find("main");
        if (main == windows_.end()) return;
        GtkWindow* w = GTK_WINDOW(main->second.window);
        gtk_window_deiconify(w);
        gtk_widget_show(main->second.window);
        gtk_window_present(w);
    });
}

// Asks the GTK thread and waits for the reply, yet may also be called on that thread, where the
// task has finished before the wait begins.
MainWindowState GtkWindows::main_window_state() {
    struct Query {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<MainWindowState> state;  // guarded by mutex
    };
    // Shared by caller and task, because after a timeout the caller returns while the task may
    // still run and need the mutex.
    auto query = std::make_shared<Query>();
    on_gtk_thread([this, query] {
        MainWindowState state;
        if (auto main = windows_.find("main"); main != windows_.end()) {
            state.exists = true;
            state.visible = gtk_widget_get_visible(main->second.window);
            // There is no GdkWindow until the widget is realised; such a window counts as not
            // minimised.
            GdkWindow* surface = gtk_widget_get_window(main->second.window);
            state.minimised =
                surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        }
        std::lock_guard lock(query->mutex);
        query->state = state;
        query->answered.notify_all();
    });
    // Locked only after the task is handed over: on the GTK thread the task runs inside that call
    // and takes the same mutex, so locking earlier would deadlock. The wait tests the state first,
    // so an answer that came early is not missed.
    std::unique_lock lock(query->mutex);
    // A window thread that does not answer: the window counts as there, visible and not minimised.
    if (!query->answered.wait_for(lock, kQueryTimeout, [&] { return query->state.has_value(); }))
        return {true, true, false};
    return *query->state;
}

void GtkWindows::reload(const std::string& label) {
    on_gtk_thread([this, label] {
        if (auto open = windows_.find(label); open != windows_.end())
            webkit_web_view_reload(open->second.view);
    });
}

}  // namespace wyr
