#pragma once
// The program's main window: the system web view (WebKitGTK) showing the page.
#include <string>

namespace wyr {

// Connects to the display; false when there is none.
bool open_display(int& argc, char**& argv);

// Shows the page at address and runs the window's event loop until the window
// is closed or the process is asked to end (SIGINT, SIGTERM). Needs open_display first.
void run_main_window(const std::string& address);

}  // namespace wyr
