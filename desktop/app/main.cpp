// WYR Decoder: serves the front end to its window over the loopback bridge.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <fmt/format.h>

#include "bridge_access.hpp"
#include "bridge_server.hpp"
#include "command_table.hpp"
#include "main_window.hpp"
#include "ui_heartbeat.hpp"

namespace {

// Fixed, so the page's origin (and with it the browser storage) is the same at every launch.
constexpr std::uint16_t kDefaultPort = 27310;

struct Options {
  bool headless = false;
  std::uint16_t port = kDefaultPort;
};

constexpr const char* kUsage =
    "usage: wyr-decoder [--headless] [--port N]\n"
    "  --headless  open no window; print the page's address on standard output\n"
    "  --port N    listen on 127.0.0.1:N (or the next free port above it); 0 takes any free port\n";

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--port" && i + 1 < argc) {
      std::string_view value = argv[++i];
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.port);
      if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

void register_commands(wyr::CommandTable& commands) {
  commands.add("ui_alive", [](const nlohmann::json&) { return wyr::ui_alive(); });
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!options->headless && !wyr::open_display(argc, argv)) {
    std::fputs("wyr-decoder: no display to open the window on; start it with --headless\n", stderr);
    return 1;
  }

  try {
    boost::asio::io_context io;
    wyr::CommandTable commands;
    register_commands(commands);
    const std::string token = wyr::make_launch_token();
    wyr::BridgeServer server(io, commands, token);
    const std::uint16_t port = server.listen(options->port);
    if (options->port != 0 && port != options->port)
      fmt::print(stderr, "wyr-decoder: port {} is taken; using {}\n", options->port, port);
    fmt::print(stderr, "wyr-decoder: serving http://127.0.0.1:{}/\n", port);
    const std::string address = wyr::start_address(port, token);

    if (options->headless) {
      boost::asio::signal_set signals(io, SIGINT, SIGTERM);
      signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
      std::cout << address << std::endl;
      io.run();
      return 0;
    }

    std::thread bridge_thread([&io] { io.run(); });
    wyr::run_main_window(address);
    server.stop();
    io.stop();
    bridge_thread.join();
    return 0;
  } catch (const std::exception& e) {
    fmt::print(stderr, "wyr-decoder: {}\n", e.what());
    return 1;
  }
}
