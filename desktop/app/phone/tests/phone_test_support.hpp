/*
 * Sets up a whole phone link whose surroundings are all in the test's hands. Harness builds a
 * PhoneSubsystem from callbacks that lead back to its own members: the temporary folder, the
 * credential map, the event list and two clocks. A test seeds the folder and the credentials
 * first, then acts through `call`, `configure` or the record itself, and afterwards reads the
 * file, the store and the events. Those callbacks may run on the link's own threads, so the shared
 * state is atomic or under a mutex. With the tick thread off, which is the default, time passes
 * only through `advance` and a pass runs only when the test asks for one.
 */
#pragma once
// The phone link's tests: a record over a temporary data folder, a credential store in memory,
// an event sink that keeps what it is sent, and a clock the test moves.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "credentials.hpp"
#include "files.hpp"
#include "phone_subsystem.hpp"
#include "wyr_app.hpp"

namespace wyr::phone::testing {

struct Sent {
    std::string name;
    nlohmann::json payload;
};

class Events final : public EventSink {
public:
    void emit(const std::string& event, const nlohmann::json& payload) override {
        const std::lock_guard lock(mutex_);
        sent_.push_back({event, payload});
        // Waiters look through the whole list again when woken, so one wake serves waits for
        // different names.
        changed_.notify_all();
    }
    std::vector<Sent> named(std::string_view name) const {
        const std::lock_guard lock(mutex_);
        std::vector<Sent> kept;
        for (const Sent& s : sent_)
            if (s.name == name) kept.push_back(s);
        return kept;
    }
    // Answers a copy, so the caller can walk it while other threads go on emitting.
    std::vector<Sent> all() const {
        const std::lock_guard lock(mutex_);
        return sent_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        sent_.clear();
    }
    // Waits until an event of that name (and payload, when given) has come; false after `limit`.
    bool wait_for(std::string_view name, const std::function<bool(const nlohmann::json&)>& matches = {},
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        // The predicate is tried before the first wait and scans the whole list, so an event that
        // came before the call counts too. To wait for a fresh one, call `clear` first. `matches`
        // runs with the mutex held and must not call back into this object, which would lock it a
        // second time.
        return changed_.wait_for(lock, limit, [&] {
            return std::any_of(sent_.begin(), sent_.end(),
                               [&](const Sent& s) { return s.name == name && (!matches || matches(s.payload)); });
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Sent> sent_;  // guarded by mutex_
};

// `failing` makes get, set and remove answer an error and leaves the map as it was, which stands
// for a locked keyring. The map is public so that a test can seed it before the link starts using
// it.
class MemoryCredentials final : public CredentialStore {
public:
    Result<std::optional<std::string>> get(std::string_view name) override {
        const std::lock_guard lock(mutex_);
        if (failing) return Error{ErrorCode::io, "The keyring is locked."};
        const auto it = entries.find(std::string(name));
        // A missing entry is a success without a value, distinct from the error of a store that
        // cannot be read.
        if (it == entries.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<> set(std::string_view name, std::string_view secret) override {
        const std::lock_guard lock(mutex_);
        if (failing) return Error{ErrorCode::io, "The keyring is locked."};
        entries[std::string(name)] = secret;
        return success();
    }
    Result<> remove(std::string_view name) override {
        const std::lock_guard lock(mutex_);
        if (failing) return Error{ErrorCode::io, "The keyring is locked."};
        entries.erase(std::string(name));
        return success();
    }
    // Ignores `failing`, so a test can see what is really stored while the link is being refused.
    std::optional<std::string> entry(std::string_view name) {
        const std::lock_guard lock(mutex_);
        const auto it = entries.find(std::string(name));
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }

    std::atomic<bool> failing{false};
    std::map<std::string, std::string> entries;  // guarded by mutex_

private:
    std::mutex mutex_;
};

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // mkdtemp overwrites the six X in place, so it needs a string of its own that can be
        // changed.
        std::string name = (std::filesystem::temp_directory_path() / "wyr-phone-XXXXXX").string();
        path = ::mkdtemp(name.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        // The overload with an error code does not throw for file errors, which a destructor must
        // not let out.
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path file() const { return path / kWyrAppFileName; }
    // A file that cannot be read gives an empty text, the same as an empty file.
    std::string text() const { return read_file_bytes(file()).value_or(""); }
    // A failed ASSERT leaves only this function; the test is marked as failed but runs on.
    void write(std::string_view text) const { ASSERT_TRUE(write_file(file(), text, false).ok()); }
};

// A phone link over a temporary folder, the memory store, the events and a clock the test moves.
struct Harness {
    // The members that the callbacks use stand before `phone`, so they exist when `make` builds
    // it.
    TempFolder folder;
    MemoryCredentials credentials;
    Events events;
    std::atomic<int> halts{0};
    std::atomic<bool> rig{true};
    // 1,000 seconds in nanoseconds. `advance` moves this clock and leaves `unix_s` alone, so a
    // test of token times sets that one itself.
    std::atomic<std::int64_t> clock_ns{1'000'000'000'000};
    std::atomic<std::int64_t> unix_s{1'700'000'000};
    std::function<void(WyrApp&)> refresh;  // what a token refresh does; none: nothing
    std::function<void()> on_halt;         // besides counting, what a halt does
    std::atomic<int> refreshes{0};
    std::unique_ptr<PhoneSubsystem> phone;
    WyrApp* app = nullptr;
    CommandList commands;

    // Members are set in the order of their declaration: `phone` first, then the record and the
    // commands taken from it.
    explicit Harness(bool tick_thread = false)
        : phone(make(tick_thread)), app(&phone->app()), commands(phone->commands()) {}
    // The link goes first, while all that its callbacks reach is still alive.
    ~Harness() { phone.reset(); }
    std::unique_ptr<PhoneSubsystem> make(bool tick_thread) {
        return std::make_unique<PhoneSubsystem>(PhoneSetup{
            .events = events,
            .credentials = credentials,
            .data_dir = [this]() -> Result<std::filesystem::path> { return folder.path; },
            .halt_tx = [this] {
                // Counted before `on_halt` runs, so the count is right even inside that callback.
                ++halts;
                if (on_halt) on_halt();
            },
            .rig_connected = [this] { return rig.load(); },
            .now = [this] { return GuardClock::time_point(std::chrono::nanoseconds(clock_ns.load())); },
            .unix_seconds = [this] { return unix_s.load(); },
            .refresh_token = [this](WyrApp& a) {
                ++refreshes;
                if (refresh) refresh(a);
            },
            .tick_thread = tick_thread,
        });
    }
    // Runs a command as the dispatcher would, on this thread.
    Result<nlohmann::json> call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        for (const CommandSpec& spec : commands) {
            // `args` is moved only for the spec that matches, and the return follows at once, so
            // no later spec sees it empty.
            if (spec.name == name) return spec.handler(Args(name, std::move(args)), CallContext{events, "main"});
        }
        ADD_FAILURE() << "no command " << name;
        return Error{ErrorCode::unknown_command, name};
    }
    nlohmann::json configure(bool enabled, bool allow_tx, int max_arm_secs = 300, std::string callsign = "K1ABC") {
        auto answer = call("wyrapp_configure",
                           {{"enabled", enabled}, {"allowTx", allow_tx}, {"maxArmSecs", max_arm_secs}, {"callsign", callsign}});
        EXPECT_TRUE(answer.ok()) << answer.error().text;
        // After a failure the answer is a JSON null, so the test can go on to its next check.
        return answer.ok() ? answer.value() : nlohmann::json();
    }
    bool setup_rig() const { return app->setup().rig_connected(); }
    GuardClock::time_point now() const { return GuardClock::time_point(std::chrono::nanoseconds(clock_ns.load())); }
    void advance(std::chrono::nanoseconds by) { clock_ns += by.count(); }
    // Throws when the file is missing or empty, as an empty text is not JSON.
    nlohmann::json file_json() const { return nlohmann::json::parse(folder.text()); }
};

}  // namespace wyr::phone::testing
