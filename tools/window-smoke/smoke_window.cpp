/*
 * Starts the program's window pieces for the window tests and tells whether a snapshot shows more
 * than one colour. start_pieces builds from the event relay up to the bridge server, which serves
 * on a detached thread, and opens the main window last because it needs the port and token.
 * colours looks at a cairo image's raw pixels.
 */
#include "smoke_window.hpp"

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "bridge_access.hpp"
#include "bridge_server.hpp"
#include "event_relay.hpp"
#include "files.hpp"
#include "process_guards.hpp"
#include "program_subsystems.hpp"
#include "shell_requests.hpp"

namespace smoke {

Pieces start_pieces(std::uint16_t port, std::function<void()> quit, std::function<void()> closed) {
    auto* events = new wyr::EventRelay;
    auto* credentials = new wyr::SecretServiceStore(std::string(wyr::kAppIdentifier));
    auto* windows = new wyr::GtkWindows(std::move(closed));
    auto* app = new wyr::Application(
        *events, wyr::program_subsystems(*events, std::make_unique<wyr::ShellSubsystem>(std::move(quit), *credentials),
                                         std::make_unique<wyr::WindowRequests>(*windows, *events, nullptr)));
    auto* io = new boost::asio::io_context;
    const std::string token = wyr::make_launch_token();
    auto* server = new wyr::BridgeServer(*io, *app, token);
    const std::uint16_t listening = server->listen(port, 1);
    // The server needs the application and the application needs the relay, so the relay learns of
    // its server only here, before the bridge thread runs.
    events->attach(server);
    wyr::spawn_detached("bridge", [io] { io->run(); });
    windows->set_page(listening, token);
    windows->show_main();
    return {app, windows, listening};
}

int colours(cairo_surface_t* image) {
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    // No pixels gives 0, which a caller asking for 2 also refuses.
    if (data == nullptr || width == 0 || height == 0) return 0;
    const auto first = *reinterpret_cast<const std::uint32_t*>(data);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] != first) return 2;
    return 1;
}

}  // namespace smoke
