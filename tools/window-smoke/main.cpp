// window-smoke PNG_PATH [SETTLE_MS]
// Starts the program's window pieces (back end, bridge and the GTK main window), waits
// for the page to finish loading and then SETTLE_MS more (default 3000) for it to draw,
// and saves the web view's snapshot to PNG_PATH. Exit status 0 when the snapshot was
// saved and shows more than one colour; 1 otherwise (with the reason on standard error).
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <boost/asio/io_context.hpp>

#include "application.hpp"
#include "bridge_access.hpp"
#include "bridge_server.hpp"
#include "event_relay.hpp"
#include "gtk_windows.hpp"
#include "process_guards.hpp"
#include "program_subsystems.hpp"
#include "shell_requests.hpp"

namespace {

constexpr guint kGiveUpMs = 60000;

struct Smoke {
    std::string png_path;
    guint settle_ms = 3000;
    WebKitWebView* view = nullptr;
    bool loaded = false;
    int status = 1;
};

void finish(Smoke& smoke, int status, const std::string& message) {
    smoke.status = status;
    std::fprintf(status == 0 ? stdout : stderr, "window-smoke: %s\n", message.c_str());
    gtk_main_quit();
}

// Distinct colours of the image, counted up to 2: one colour means nothing was drawn.
int colours(cairo_surface_t* image) {
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    if (data == nullptr || width == 0 || height == 0) return 0;
    const auto first = *reinterpret_cast<const std::uint32_t*>(data);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] != first) return 2;
    return 1;
}

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
    Smoke& smoke = *static_cast<Smoke*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (surface == nullptr) {
        finish(smoke, 1, std::string("no snapshot: ") + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
        return;
    }
    const cairo_status_t written = cairo_surface_write_to_png(surface, smoke.png_path.c_str());
    const int drawn = colours(surface);
    const int width = cairo_image_surface_get_width(surface),
              height = cairo_image_surface_get_height(surface);
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS)
        return finish(smoke, 1, "cannot write " + smoke.png_path + ": " + cairo_status_to_string(written));
    if (drawn < 2) return finish(smoke, 1, "the page drew nothing (" + smoke.png_path + " is one colour)");
    finish(
        smoke, 0,
        "saved " + std::to_string(width) + "x" + std::to_string(height) + " snapshot to " + smoke.png_path);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    Smoke& smoke = *static_cast<Smoke*>(data);
    if (event != WEBKIT_LOAD_FINISHED || smoke.loaded) return;
    smoke.loaded = true;
    g_timeout_add_once(
        smoke.settle_ms,
        [](gpointer data) {
            Smoke& smoke = *static_cast<Smoke*>(data);
            webkit_web_view_get_snapshot(smoke.view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                         WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, &smoke);
        },
        &smoke);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    finish(*static_cast<Smoke*>(data), 1,
           std::string("the page did not load from ") + uri + ": " + error->message);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: window-smoke PNG_PATH [SETTLE_MS]\n", stderr);
        return 2;
    }
    Smoke smoke;
    smoke.png_path = argv[1];
    if (argc == 3) {
        const std::string_view text = argv[2];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), smoke.settle_ms);
        if (ec != std::errc() || end != text.data() + text.size()) {
            std::fputs("window-smoke: SETTLE_MS must be whole milliseconds\n", stderr);
            return 2;
        }
    }
    if (!wyr::open_display(argc, argv)) {
        std::fputs("window-smoke: no display (run it under xvfb-run)\n", stderr);
        return 1;
    }

    // The program's own pieces; like the program, this never destroys them (it ends by _exit).
    auto* events = new wyr::EventRelay;
    auto* app = new wyr::Application(
        *events, wyr::program_subsystems(std::make_unique<wyr::ShellSubsystem>([] { _exit(0); })));
    auto* windows = new wyr::GtkWindows([&smoke] { finish(smoke, 1, "the window was closed"); });
    auto* io = new boost::asio::io_context;
    auto* router = new wyr::PlatformRouter(*app, *windows, *events, nullptr);
    const std::string token = wyr::make_launch_token();
    auto* server = new wyr::BridgeServer(*io, *router, token);
    const std::uint16_t port = server->listen(0);
    events->attach(server);
    wyr::spawn_detached("bridge", [io] { io->run(); });

    windows->set_page(port, token);
    windows->show_main();
    smoke.view = windows->main_view();
    g_signal_connect(smoke.view, "load-changed", G_CALLBACK(on_load_changed), &smoke);
    g_signal_connect(smoke.view, "load-failed", G_CALLBACK(on_load_failed), &smoke);
    g_timeout_add_once(
        kGiveUpMs, [](gpointer data) { finish(*static_cast<Smoke*>(data), 1, "no snapshot within 60 s"); },
        &smoke);
    gtk_main();
    std::fflush(nullptr);
    _exit(smoke.status);
}
