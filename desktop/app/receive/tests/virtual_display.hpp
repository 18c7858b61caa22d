#pragma once
// A private X server (Xvfb) for a peer that only has a window, and what a test does on it as an
// operator would: look for a colour on the screen, double-click there, press a key with Alt.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace wyr::testing {

class VirtualDisplay {
public:
    struct Point {
        int x = 0;
        int y = 0;
    };
    struct Rgb {
        int r = 0;
        int g = 0;
        int b = 0;
    };

    // Starts Xvfb on a display number it picks itself, and connects once it is up (at most 20 s).
    explicit VirtualDisplay(const std::filesystem::path& folder) {
        const std::string number_file = (folder / "xvfb-display").string();
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, number_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
        if (::posix_spawnp(&pid_, argv[0], &files, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             pid_ > 0 && display_ == nullptr && std::chrono::steady_clock::now() < until;) {
            std::ifstream in(number_file);
            std::string number;
            if (std::getline(in, number) && !number.empty()) {
                name_ = ":" + number;
                display_ = XOpenDisplay(name_.c_str());
            }
            if (display_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~VirtualDisplay() {
        if (display_ != nullptr) XCloseDisplay(display_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool up() const { return display_ != nullptr; }
    // "DISPLAY=:N", for the peer's environment.
    std::string variable() const { return "DISPLAY=" + name_; }

    // The middle of the screen's pixels for which `wanted` holds, none when there are none.
    std::optional<Point> find(const std::function<bool(Rgb)>& wanted) const {
        const Window root = DefaultRootWindow(display_);
        XWindowAttributes size{};
        XGetWindowAttributes(display_, root, &size);
        XImage* image = XGetImage(display_, root, 0, 0, static_cast<unsigned>(size.width),
                                  static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
        if (image == nullptr) return std::nullopt;
        long x_sum = 0, y_sum = 0, count = 0;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const Rgb rgb{static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                              static_cast<int>(pixel & 0xff)};
                if (!wanted(rgb)) continue;
                x_sum += x;
                y_sum += y;
                ++count;
            }
        }
        XDestroyImage(image);
        if (count == 0) return std::nullopt;
        return Point{static_cast<int>(x_sum / count), static_cast<int>(y_sum / count)};
    }

    void double_click(Point at) const {
        XTestFakeMotionEvent(display_, -1, at.x, at.y, CurrentTime);
        for (int click = 0; click < 2; ++click) {
            XTestFakeButtonEvent(display_, 1, True, CurrentTime);
            XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        }
        XFlush(display_);
    }

    // Alt with a letter: a button's mnemonic in the window that has the focus.
    void press_alt(char letter) const {
        const KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L);
        const KeyCode key = XKeysymToKeycode(display_, static_cast<KeySym>(letter));
        XTestFakeKeyEvent(display_, alt, True, CurrentTime);
        XTestFakeKeyEvent(display_, key, True, CurrentTime);
        XTestFakeKeyEvent(display_, key, False, CurrentTime);
        XTestFakeKeyEvent(display_, alt, False, CurrentTime);
        XFlush(display_);
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

}  // namespace wyr::testing
