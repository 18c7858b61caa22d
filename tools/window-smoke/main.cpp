// window-smoke PNG_PATH [SETTLE_MS [REPLAY_FOLDER]]
// Starts the program's window pieces (back end, bridge and the GTK main window), waits
// for the page to finish loading and then SETTLE_MS more (default 3000) for it to draw,
// and saves the web view's snapshot to PNG_PATH. It then shows the light and neon schemes,
// the settings dialog, the Radio & PTT page, the Frequencies, WYR-Link and WYR Remote views and
// the transmit panel idle and armed for CQ, saving each beside it (PNG_PATH with "-light",
// "-neon", "-settings", "-radio", "-frequencies", "-link", "-wyr-remote", "-transmit-idle",
// "-transmit-armed"). In each it measures a
// drop-down list: the contrast of its text on its background, from the computed colours and
// from the drawn pixels (the engine's own list widget can ignore the page's colours). With a
// REPLAY_FOLDER of recorded slots it then has the back end replay them and saves "-replay" once
// they are decoded, checking that the waterfall shows them. Exit status 0 when every snapshot
// was saved, shows more than one colour, every list has a contrast of at least 4.5 and the
// waterfall is drawn; 1 otherwise (with the reason on standard error).
//
// window-smoke --storage
// Checks that the page's browser storage outlives the program: exit status 0 when a second run
// of the window finds what the first stored before it quit.
//
// window-smoke --support PNG_PREFIX
// Walks the support desk against a local ticket service (support_walk.cpp).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "application.hpp"
#include "gtk_windows.hpp"
#include "shutdown.hpp"
#include "smoke_window.hpp"
#include "support_walk.hpp"

extern char** environ;

namespace {

using smoke::colours;
using smoke::Pieces;
using smoke::start_pieces;

constexpr guint kGiveUpMs = 180000;
constexpr guint kStepSettleMs = 600;
constexpr double kMinContrast = 4.5;

// What the page measures of a list: its box, and its computed text and background colours.
constexpr const char* kMeasureList = R"js(
(() => {
  const list = document.querySelector(LIST);
  if (!list) return "";
  const r = list.getBoundingClientRect();
  const rgb = (c) => (c.match(/[\d.]+/g) || []).slice(0, 3).join(" ");
  const style = getComputedStyle(list);
  return [r.left, r.top, r.width, r.height].map(Math.round).join(" ") + " " + rgb(style.color) + " " + rgb(style.backgroundColor);
})()
)js";

// One look at the window: a script that sets the scene, then (after a moment to draw) the list
// the selector names measured and a snapshot saved under the suffix; a step without a list only
// runs its script. A replay step starts the replay first and measures the waterfall instead.
struct Step {
    std::string script;
    std::string suffix;
    std::string list;
    bool replay = false;
};

// The waterfall's canvas; a replayed busy slot paints it in many colours, an idle one in few.
constexpr const char* kWaterfall = ".wf-canvas";
constexpr int kMinWaterfallColours = 32;
// Light decoding, so that a small machine has the slots decoded within the settle time.
constexpr const char* kReplayStart = R"({"source":{"kind":"replay","folder":"","speed":20},
  "opts":{"passes":1,"osd_order":0,"ap":false,"coherent":1,"align_full":0,"decode_at_s":14.9}})";
constexpr guint kReplaySettleMs = 40000;

std::string click(std::string_view selector, std::string_view text = {}) {
    return "[...document.querySelectorAll('" + std::string(selector) + "')].find(b => " +
           (text.empty() ? std::string("true") : "b.textContent.trim() === '" + std::string(text) + "'") +
           ").click();";
}

// Types into a text field as the operator would, so that React sees the change.
std::string type(std::string_view selector, std::string_view text) {
    return "{const i = document.querySelector(\"" + std::string(selector) +
           "\"); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, '" +
           std::string(text) + "'); i.dispatchEvent(new Event('input', {bubbles: true}));}";
}

// The PTT list of the Radio & PTT page set to VOX.
std::string choose_vox() {
    return "{const s = [...document.querySelectorAll('.settings-panel select')]"
           ".find(s => [...s.options].some(o => o.value === 'vox'));"
           " Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'vox');"
           " s.dispatchEvent(new Event('change', {bubbles: true}));}";
}

std::string section(std::string_view id) {
    return click(".settings-sections button[data-section=" + std::string(id) + "]");
}

std::string view(std::string_view id) {
    return click(".rail-item[data-view=" + std::string(id) + "]");
}

std::vector<Step> steps() {
    const std::string scheme = ".theme-switch button";
    return {
        {"", "", ".band-select"},
        {click(scheme, "Light"), "-light", ".band-select"},
        {click(scheme, "Neon"), "-neon", ".band-select"},
        {click(scheme, "Dark") + click(".top-strip .station"), "", ""},
        {section("display"), "-settings", ".settings-panel select"},
        {section("radio"), "-radio", ".settings-panel select"},
        // A station to transmit as, keyed by VOX: there is no rig, and the sound goes nowhere.
        {choose_vox() + section("station"), "", ""},
        {type("input[placeholder='e.g. G4XYZ']", "K1ABC") + type("input[placeholder='e.g. IO91']", "FN42") +
             click(".settings-head button", "Close"),
         "", ""},
        {view("freqs"), "-frequencies", ".band-select"},
        {view("link"), "-link", ".link-box select"},
        {view("app"), "-wyr-remote", ".phone-view select"},
        {view("operate"), "-transmit-idle", ".band-select"},
        {click(".qso-strip .call-button"), "-transmit-armed", ".band-select"},
        {click(".qso-strip .halt"), "-replay", kWaterfall, true},
    };
}

struct Smoke {
    std::string png_path;
    guint settle_ms = 3000;
    std::string replay_folder;
    wyr::Application* app = nullptr;
    WebKitWebView* view = nullptr;
    bool loaded = false;
    int status = 1;
    std::vector<Step> steps = ::steps();
    std::size_t step = 0;
    // The measured list of the current step: x y w h, then the text and background colours.
    std::vector<double> list;
};

void finish(Smoke& smoke, int status, const std::string& message) {
    smoke.status = status;
    std::fprintf(status == 0 ? stdout : stderr, "window-smoke: %s\n", message.c_str());
    gtk_main_quit();
}

std::string shot_path(const Smoke& smoke, const std::string& suffix) {
    const auto dot = smoke.png_path.rfind(".png");
    if (suffix.empty() || dot == std::string::npos) return smoke.png_path;
    return smoke.png_path.substr(0, dot) + suffix + ".png";
}

// Distinct colours inside the box x y w h of `image`.
std::size_t colours_in(cairo_surface_t* image, const std::vector<double>& box) {
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    std::set<std::uint32_t> seen;
    const int x0 = std::max(0, static_cast<int>(box[0])), y0 = std::max(0, static_cast<int>(box[1]));
    const int x1 = std::min(width, static_cast<int>(box[0] + box[2]));
    const int y1 = std::min(height, static_cast<int>(box[1] + box[3]));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            seen.insert(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x]);
    return seen.size();
}

// WCAG relative luminance and contrast ratio of 8-bit sRGB colours.
double luminance(double r, double g, double b) {
    auto lin = [](double c) {
        c /= 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double contrast(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The contrast the list shows: its most common colour (the background) against the colour
// farthest from it (the text), inside the box less the border and the arrow at the right.
double drawn_contrast(cairo_surface_t* image, const std::vector<double>& box) {
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int x0 = std::max(0, static_cast<int>(box[0]) + 3), y0 = std::max(0, static_cast<int>(box[1]) + 3);
    const int x1 = std::min(width, static_cast<int>(box[0] + box[2]) - 24),
              y1 = std::min(height, static_cast<int>(box[1] + box[3]) - 3);
    std::map<std::uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            ++counts[reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xffffff];
    if (counts.empty()) return 0;
    auto lum = [](std::uint32_t p) { return luminance((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff); };
    const auto background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                return a.second < b.second;
                            })->first;
    double best = 1;
    for (const auto& [pixel, n] : counts) best = std::max(best, contrast(lum(background), lum(pixel)));
    return best;
}

void run_step(Smoke& smoke);

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
    Smoke& smoke = *static_cast<Smoke*>(data);
    const Step& step = smoke.steps[smoke.step];
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (surface == nullptr) {
        finish(smoke, 1, std::string("no snapshot: ") + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
        return;
    }
    const std::string path = shot_path(smoke, step.suffix);
    const cairo_status_t written = cairo_surface_write_to_png(surface, path.c_str());
    const int drawn = colours(surface);
    const int width = cairo_image_surface_get_width(surface),
              height = cairo_image_surface_get_height(surface);
    const bool measured = smoke.list.size() == 10;
    const double shown = measured && !step.replay ? drawn_contrast(surface, smoke.list) : 0;
    const std::size_t waterfall_colours = measured && step.replay ? colours_in(surface, smoke.list) : 0;
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS)
        return finish(smoke, 1, "cannot write " + path + ": " + cairo_status_to_string(written));
    if (drawn < 2) return finish(smoke, 1, "the page drew nothing (" + path + " is one colour)");
    std::printf("window-smoke: saved %dx%d snapshot to %s\n", width, height, path.c_str());
    if (step.replay) {
        if (!measured) return finish(smoke, 1, std::string("no waterfall in ") + path);
        std::printf("window-smoke: the waterfall in %s shows %zu colours\n", path.c_str(), waterfall_colours);
        if (waterfall_colours < kMinWaterfallColours)
            return finish(smoke, 1, "the waterfall in " + path + " shows no replayed slot");
    } else if (!step.list.empty()) {
        if (smoke.list.size() != 10) return finish(smoke, 1, "no list " + step.list + " in " + path);
        const auto& c = smoke.list;
        const double styled = contrast(luminance(c[4], c[5], c[6]), luminance(c[7], c[8], c[9]));
        std::printf("window-smoke: list %s in %s: contrast %.1f computed, %.1f drawn\n", step.list.c_str(),
                    path.c_str(), styled, shown);
        if (styled < kMinContrast || shown < kMinContrast)
            return finish(smoke, 1,
                          "the list " + step.list + " in " + path + " is hard to read (contrast below 4.5)");
    }
    ++smoke.step;
    run_step(smoke);
}

void take_snapshot(Smoke& smoke) {
    webkit_web_view_get_snapshot(smoke.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, on_snapshot, &smoke);
}

void on_measured(GObject* view, GAsyncResult* result, gpointer data) {
    Smoke& smoke = *static_cast<Smoke*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    smoke.list.clear();
    if (value == nullptr) {
        finish(smoke, 1,
               std::string("the page's script failed: ") + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
        return;
    }
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        for (const char* p = text; *p != '\0';) {
            char* end = nullptr;
            const double n = std::strtod(p, &end);
            if (end == p) break;
            smoke.list.push_back(n);
            p = end;
        }
        g_free(text);
    }
    g_object_unref(value);
    take_snapshot(smoke);
}

void evaluate(Smoke& smoke, const std::string& script, GAsyncReadyCallback done) {
    webkit_web_view_evaluate_javascript(smoke.view, script.c_str(), -1, nullptr, nullptr, nullptr, done,
                                        &smoke);
}

// Has the back end replay the folder, as the page's receive button would.
void start_replay(Smoke& smoke) {
    wyr::Json args = wyr::Json::parse(kReplayStart);
    args["source"]["folder"] = smoke.replay_folder;
    smoke.app->invoke(
        "start_rx", std::move(args),
        [](wyr::Result<wyr::Json> outcome) {
            if (!outcome.ok())
                std::fprintf(stderr, "window-smoke: start_rx failed: %s\n", outcome.error().text.c_str());
        },
        "main");
}

// Each step: its script, a moment for the page to draw, then the measure and the snapshot.
void run_step(Smoke& smoke) {
    if (smoke.step < smoke.steps.size() && smoke.steps[smoke.step].replay && smoke.replay_folder.empty())
        ++smoke.step;
    if (smoke.step == smoke.steps.size())
        return finish(smoke, 0, "every snapshot saved, every list readable");
    const Step& step = smoke.steps[smoke.step];
    if (!step.script.empty()) evaluate(smoke, step.script, nullptr);
    if (step.replay) start_replay(smoke);
    g_timeout_add_once(
        step.replay           ? kReplaySettleMs
        : step.script.empty() ? 0
                              : kStepSettleMs,
        [](gpointer data) {
            Smoke& smoke = *static_cast<Smoke*>(data);
            const Step& step = smoke.steps[smoke.step];
            if (step.list.empty()) {
                ++smoke.step;
                return run_step(smoke);
            }
            std::string measure = kMeasureList;
            measure.replace(measure.find("LIST"), 4, "'" + step.list + "'");
            evaluate(smoke, measure, on_measured);
        },
        &smoke);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    Smoke& smoke = *static_cast<Smoke*>(data);
    if (event != WEBKIT_LOAD_FINISHED || smoke.loaded) return;
    smoke.loaded = true;
    g_timeout_add_once(
        smoke.settle_ms, [](gpointer data) { run_step(*static_cast<Smoke*>(data)); }, &smoke);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    finish(*static_cast<Smoke*>(data), 1,
           std::string("the page did not load from ") + uri + ": " + error->message);
    return TRUE;
}

// The storage check: the page's browser storage must outlive the program. A first run on a
// free port counts itself in the page's storage and quits the way the program quits (the
// page's quit_app); a second run on the same port, so of the same origin, must find that count.
constexpr const char* kCountRun = R"js(
(() => {
  const key = "wyr-window-smoke.runs";
  const before = Number(window.localStorage.getItem(key) || 0);
  window.localStorage.setItem(key, String(before + 1));
  return String(before);
})()
)js";

struct StorageRun {
    Pieces pieces;
    std::string expected;
};

void on_counted(GObject* view, GAsyncResult* result, gpointer data) {
    StorageRun& run = *static_cast<StorageRun*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        std::fprintf(stderr, "window-smoke: the page's script failed: %s\n", error ? error->message : "?");
        _exit(1);
    }
    gchar* text = jsc_value_to_string(value);
    const std::string before = text;
    g_free(text);
    if (before != run.expected) {
        std::fprintf(stderr, "window-smoke: the page's storage held %s earlier runs, not %s: it was lost\n",
                     before.c_str(), run.expected.c_str());
        _exit(1);
    }
    std::printf("window-smoke: the page's storage held %s earlier runs\n", before.c_str());
    std::fflush(stdout);
    run.pieces.app->invoke("quit_app", wyr::Json::object(), [](wyr::Result<wyr::Json>) {}, "main");
}

// One run: window-smoke --storage-run PORT EXPECTED.
int storage_run(int argc, char** argv) {
    unsigned port = 0;
    const std::string_view port_text = argv[2];
    std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (!wyr::open_display(argc, argv)) {
        std::fputs("window-smoke: no display (run it under xvfb-run)\n", stderr);
        return 1;
    }
    static StorageRun run;
    run.expected = argv[3];
    run.pieces = start_pieces(
        static_cast<std::uint16_t>(port), [] { wyr::app_shutdown(*run.pieces.app); },
        [] {
            std::fputs("window-smoke: the window was closed\n", stderr);
            _exit(1);
        });
    if (run.pieces.port != port) {
        std::fprintf(stderr, "window-smoke: port %u was taken before the second run\n", port);
        _exit(1);
    }
    g_signal_connect(run.pieces.windows->main_view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                         static bool counted = false;
                         if (event != WEBKIT_LOAD_FINISHED || counted) return;
                         counted = true;
                         webkit_web_view_evaluate_javascript(view, kCountRun, -1, nullptr, nullptr, nullptr,
                                                             on_counted, &run);
                     }),
                     nullptr);
    g_timeout_add_once(
        kGiveUpMs,
        [](gpointer) {
            std::fputs("window-smoke: the page did not load\n", stderr);
            _exit(1);
        },
        nullptr);
    gtk_main();
    _exit(1);
}

// window-smoke --storage: two runs of storage_run as processes of their own.
int storage_main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--storage-run") return storage_run(argc, argv);
    if (argc != 2 || std::string_view(argv[1]) != "--storage") {
        std::fputs("usage: window-smoke --storage\n", stderr);
        return 2;
    }
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("window-smoke: no free port");
        return 1;
    }
    ::close(probe);
    std::string port = std::to_string(ntohs(address.sin_port));
    for (std::string expected : {"0", "1"}) {
        std::string mode = "--storage-run";
        char* child_argv[] = {argv[0], mode.data(), port.data(), expected.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, child_argv, environ) != 0) {
            std::perror("window-smoke: cannot start a run");
            return 1;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    std::puts("window-smoke: the page's storage outlived the program");
    return 0;
}

int smoke_main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fputs("usage: window-smoke PNG_PATH [SETTLE_MS [REPLAY_FOLDER]]\n"
                   "       window-smoke --storage\n"
                   "       window-smoke --support PNG_PREFIX\n",
                   stderr);
        return 2;
    }
    Smoke smoke;
    smoke.png_path = argv[1];
    if (argc == 4) smoke.replay_folder = argv[3];
    if (argc >= 3) {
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
    const Pieces pieces = start_pieces(
        0, [] { _exit(0); }, [&smoke] { finish(smoke, 1, "the window was closed"); });
    smoke.app = pieces.app;
    smoke.view = pieces.windows->main_view();
    g_signal_connect(smoke.view, "load-changed", G_CALLBACK(on_load_changed), &smoke);
    g_signal_connect(smoke.view, "load-failed", G_CALLBACK(on_load_failed), &smoke);
    g_timeout_add_once(
        kGiveUpMs, [](gpointer data) { finish(*static_cast<Smoke*>(data), 1, "no snapshot within 180 s"); },
        &smoke);
    gtk_main();
    std::fflush(nullptr);
    _exit(smoke.status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]).starts_with("--storage")) return storage_main(argc, argv);
    if (argc >= 2 && std::string_view(argv[1]) == "--support") return smoke::support_main(argc, argv);
    return smoke_main(argc, argv);
}
