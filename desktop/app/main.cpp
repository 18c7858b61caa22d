// WYR Decoder: serves the front end to its window over the loopback bridge.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_start.hpp"
#include "gtk_windows.hpp"
#include "ptt_watcher.hpp"
#include "single_instance.hpp"

namespace {

// Fixed, so the page's origin (and with it the browser storage) is the same at every launch.
constexpr std::uint16_t kDefaultPort = 27310;

constexpr const char* kUsage =
    "usage: wyr-decoder [--headless] [--port N]\n"
    "  --headless  open no window; print the page's address on standard output\n"
    "  --port N    listen on 127.0.0.1:N (or the next free port above it); 0 takes any free port\n"
    "  --help      print this text\n";

enum class CommandLine { run, help, bad };

CommandLine parse_options(int argc, char** argv, wyr::LaunchOptions& options) {
    options = {false, kDefaultPort};
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return CommandLine::help;
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--port" && i + 1 < argc) {
            std::string_view value = argv[++i];
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.port);
            if (ec != std::errc() || end != value.data() + value.size()) return CommandLine::bad;
        } else {
            return CommandLine::bad;
        }
    }
    return CommandLine::run;
}

// The running instance's guard, or null when none could be set up (the program then runs
// without one); exits 0 when another instance took this launch over, printing that
// instance's page address, and 1 when it is running but could not be reached.
std::unique_ptr<wyr::InstanceGuard> single_instance(int argc, char** argv) {
    try {
        auto acquired = wyr::InstanceGuard::acquire(wyr::instance_folder(),
                                                    std::vector<std::string>(argv + 1, argv + argc));
        if (acquired.guard) return std::move(acquired.guard);
        if (acquired.running_address.empty()) {
            std::fputs("wyr-decoder: the program is already running; this launch was handed to it\n", stderr);
        } else {
            std::fputs("wyr-decoder: the program is already running; its page is at the address below\n",
                       stderr);
            std::printf("%s\n", acquired.running_address.c_str());
        }
        std::fflush(nullptr);
        std::exit(0);
    } catch (const wyr::InstanceGuard::Busy& e) {
        std::fprintf(
            stderr,
            "wyr-decoder: the program is already running, but this launch could not be handed to it: %s\n",
            e.what());
        std::exit(1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wyr-decoder: running without the single-instance guard: %s\n", e.what());
        return nullptr;
    }
}

}  // namespace

int main(int argc, char** argv) {
    wyr::LaunchOptions options;
    switch (parse_options(argc, argv, options)) {
        case CommandLine::help:
            std::fputs(kUsage, stdout);
            return 0;
        case CommandLine::bad:
            std::fputs(kUsage, stderr);
            return 2;
        case CommandLine::run:
            break;
    }
    auto guard = single_instance(argc, argv);
    // Before any thread starts: the watcher that unkeys the radio should the program die keyed
    // is a copy of the process as it is now.
    if (!wyr::transmit::start_ptt_watcher())
        std::fputs("wyr-decoder: running without the PTT watcher: it could not be started\n", stderr);
    if (!options.headless && !wyr::open_display(argc, argv)) {
        std::fputs("wyr-decoder: no display to open the window on; start it with --headless\n", stderr);
        return 1;
    }
    wyr::app_run(options, guard.release());
}
