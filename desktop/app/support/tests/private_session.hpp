#pragma once
// A D-Bus session bus of the test's own (a dbus-daemon on a socket in a temporary folder) with a
// fake desktop file manager on it: it owns org.freedesktop.FileManager1 and records each
// ShowFolders and ShowItems call instead of opening a window. The program's file manager reaches
// it the way it reaches a real one, through the session bus that DBUS_SESSION_BUS_ADDRESS names.
// A test that needs the credential store also gets gnome-keyring's Secret Service on that bus.
#include <gio/gio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.hpp"

namespace wyr::support::testing {

// A dbus-daemon listening on DIR/bus, ended with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus()
        : folder_(made_folder()),
          address_("unix:path=" + (folder_ / "bus").string()),
          daemon_({"dbus-daemon", "--session", "--nofork", "--address=" + address_}) {
        if (!daemon_.started() || !wait_for_socket(folder_ / "bus", std::chrono::seconds(5)))
            throw std::runtime_error("dbus-daemon did not start");
    }
    ~PrivateSessionBus() {
        daemon_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    static std::filesystem::path made_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wyr-bus-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder for the bus");
        return pattern;
    }
    static bool wait_for_socket(const std::filesystem::path& socket_path, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            socket_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (up) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::filesystem::path folder_;
    std::string address_;
    transmit::testing::PeerProcess daemon_;
};

// One call the file manager received: the method and its URIs.
struct ShownCall {
    std::string method;
    std::vector<std::string> uris;
    bool operator==(const ShownCall&) const = default;
};

// Owns org.freedesktop.FileManager1 on the bus at `address`, answering on a thread of its own.
class FakeFileManager {
public:
    explicit FakeFileManager(const std::string& address) {
        std::promise<std::string> started;
        auto failure = started.get_future();
        thread_ = std::thread([this, address, &started] { serve(address, started); });
        const std::string problem = failure.get();
        if (!problem.empty()) {
            thread_.join();
            throw std::runtime_error("fake file manager: " + problem);
        }
    }
    ~FakeFileManager() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    std::vector<ShownCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Forgets the calls so far, for a test that shares the process's session with earlier ones.
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    static constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        ShownCall call{method, {}};
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri)) call.uris.emplace_back(uri);
        g_variant_iter_free(uris);
        {
            auto& fake = *static_cast<FakeFileManager*>(self);
            std::lock_guard lock(fake.mutex_);
            fake.calls_.push_back(std::move(call));
        }
        // Recorded before the answer, so the caller's call returns only once it is seen.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Connects, registers the object, takes the name and runs the loop until the destructor ends
    // it. `started` gets the empty text once the name is owned, else what failed.
    void serve(const std::string& address, std::promise<std::string>& started) {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kInterface, &error) : nullptr;
        guint object = 0;
        if (node != nullptr) {
            static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
            object = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                                       node->interfaces[0], &vtable, this, nullptr, &error);
        }
        GVariant* owned = nullptr;
        if (object != 0) {
            // Flag 4: do not queue; answer 1: we are the primary owner.
            owned = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        }
        guint32 answer = 0;
        if (owned != nullptr) g_variant_get(owned, "(u)", &answer);
        if (answer == 1) {
            started.set_value({});
            g_main_loop_run(loop_);
        } else {
            started.set_value(error != nullptr ? error->message : "the name is taken");
        }
        if (owned != nullptr) g_variant_unref(owned);
        if (object != 0) g_dbus_connection_unregister_object(bus, object);
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_clear_error(&error);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    std::thread thread_;
    GMainContext* context_ = nullptr;  // set by the thread before `started` is answered
    GMainLoop* loop_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<ShownCall> calls_;  // guarded by mutex_
};

// True once `name` has an owner on the bus at `address`, asking for at most `limit`.
inline bool wait_for_bus_name(const std::string& address, const char* name, std::chrono::milliseconds limit) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    bool owned = false;
    while (!owned && std::chrono::steady_clock::now() < until) {
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (reply != nullptr) {
            gboolean has = FALSE;
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
            owned = has;
        }
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
}

// gnome-keyring's Secret Service on the bus at `address`, its login keyring new and unlocked in
// `folder`, as scripts/with-keyring.sh starts it for a whole test run.
class PrivateKeyring {
public:
    PrivateKeyring(const std::string& address, const std::filesystem::path& folder)
        : daemon_(
              {"sh", "-c",
               "printf pass | exec gnome-keyring-daemon --foreground --unlock --components=secrets -C \"$0\"",
               (folder / "control").string()},
              {"DBUS_SESSION_BUS_ADDRESS=" + address, "XDG_DATA_HOME=" + (folder / "data").string(),
               "XDG_RUNTIME_DIR=" + folder.string()}) {
        if (!daemon_.started() ||
            !wait_for_bus_name(address, "org.freedesktop.secrets", std::chrono::seconds(10)))
            throw std::runtime_error("gnome-keyring-daemon did not start");
    }

private:
    transmit::testing::PeerProcess daemon_;
};

// The private bus and the fake on it, made the process's session bus, and the keyring there on
// first use. GLib keeps the first session bus connection for the whole process, so every test of
// a process shares one; ctest runs each test in a process of its own.
class PrivateSession {
public:
    PrivateSession() : fake_(bus_.address()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    }
    // GLib ends the process when its session bus goes away: tell it not to before the bus ends.
    ~PrivateSession() {
        keyring_.reset();
        if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(session, FALSE);
            g_object_unref(session);
        }
    }
    FakeFileManager& file_manager() { return fake_; }
    void start_keyring() {
        if (!keyring_) keyring_ = std::make_unique<PrivateKeyring>(bus_.address(), bus_.folder());
    }

private:
    PrivateSessionBus bus_;
    FakeFileManager fake_;
    std::unique_ptr<PrivateKeyring> keyring_;
};

// The process's one private session, made on first use.
inline PrivateSession& private_session() {
    static PrivateSession session;
    return session;
}

}  // namespace wyr::support::testing
