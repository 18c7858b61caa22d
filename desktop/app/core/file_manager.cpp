/*
 * Shows files, folders and links by two routes: a blocking D-Bus call to a running file manager,
 * and a spawned xdg-open. Showing a file or folder tries the bus first and spawns only when that
 * fails; opening a file or link spawns at once. Success on the second route means only that the
 * process started, not that anything opened.
 */
#include "file_manager.hpp"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace wyr {
namespace fs = std::filesystem;
namespace {

Result<> start_xdg_open(std::string argument) {
    std::string program = "xdg-open";
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (error != 0) return Result<>::failure(ErrorCode::io, std::generic_category().message(error));
    // Reaped in the background: the caller does not wait for the file manager.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return success();
}

// `method` (ShowItems or ShowFolders) of the freedesktop file-manager interface with the one
// path; false when no file manager answers.
bool show_over_dbus(const char* method, const fs::path& path) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // Null for a relative path, which then counts as not shown.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    bool shown = false;
    if (uri != nullptr) {
        const gchar* uris[] = {uri, nullptr};
        // NO_AUTO_START keeps the bus from launching a file manager: with none running the call
        // fails and the caller falls back. An unresponsive one holds the caller for up to 2000 ms.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", method, g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
        shown = reply != nullptr;
        if (reply) g_variant_unref(reply);
        g_clear_error(&error);
        g_free(uri);
    }
    g_object_unref(bus);
    return shown;
}

class DesktopFileManager : public FileManager {
public:
    Result<> show_file(const fs::path& file) override {
        if (show_over_dbus("ShowItems", file)) return success();
        // xdg-open cannot select a file, so its folder is opened: /home/a/log.txt opens /home/a.
        return start_xdg_open((file.has_parent_path() ? file.parent_path() : file).string());
    }
    Result<> open_folder(const fs::path& folder) override {
        if (show_over_dbus("ShowFolders", folder)) return success();
        return start_xdg_open(folder.string());
    }
    Result<> open_file(const fs::path& file) override { return start_xdg_open(file.string()); }
    Result<> open_link(const std::string& url) override { return start_xdg_open(url); }
};

}  // namespace

FileManager& desktop_file_manager() {
    static DesktopFileManager manager;
    return manager;
}

}  // namespace wyr
