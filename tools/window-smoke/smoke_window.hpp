#pragma once
// What the window tests share: the program's own window pieces started as the program starts
// them, and a look at what a snapshot drew.
#include <cstdint>
#include <functional>

#include <cairo.h>

#include "application.hpp"
#include "gtk_windows.hpp"

namespace smoke {

// The program's own pieces on a port (0 takes any): back end, bridge and the main window, whose
// page has begun to load. Like the program, this never destroys them (it ends by _exit).
struct Pieces {
    wyr::Application* app = nullptr;
    wyr::GtkWindows* windows = nullptr;
    std::uint16_t port = 0;
};

Pieces start_pieces(std::uint16_t port, std::function<void()> quit, std::function<void()> closed);

// Distinct colours of the image, counted up to 2: one colour means nothing was drawn.
int colours(cairo_surface_t* image);

}  // namespace smoke
