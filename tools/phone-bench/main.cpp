// phone-bench [--runs N]: a phone arms, keys a tune carrier through hamlib's dummy rig behind a
// real rigctld, and then either stops its heartbeats or lets its arming run out. A second
// rigctld client samples push-to-talk every 20 ms; the figure is the time from the guard's limit
// (the last heartbeat, or the arming's deadline) to the first sample that reads it off, worst of
// N runs, once with a quiet account server and once with one that stalls every token request
// for 15 s. The phone link runs as in the program: its own 500 ms tick thread on the real clock.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corrected_clock.hpp"
#include "credentials.hpp"
#include "fake_audio.hpp"
#include "peer_process.hpp"
#include "rigctld_rig.hpp"
#include "tx.hpp"
#include "wyr_app.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace wyr;

class NoEvents final : public EventSink {
public:
    void emit(const std::string&, const nlohmann::json&) override {}
};

class MemoryCredentials final : public CredentialStore {
public:
    Result<std::optional<std::string>> get(std::string_view name) override {
        const std::lock_guard lock(mutex_);
        const auto it = entries_.find(std::string(name));
        if (it == entries_.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<> set(std::string_view name, std::string_view secret) override {
        const std::lock_guard lock(mutex_);
        entries_[std::string(name)] = secret;
        return success();
    }
    Result<> remove(std::string_view name) override {
        const std::lock_guard lock(mutex_);
        entries_.erase(std::string(name));
        return success();
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> entries_;
};

std::int64_t system_now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The next FT8 boundary `before` away on the corrected clock, so a tune starts at once.
void boundary_in(std::chrono::milliseconds before) {
    const std::int64_t boundary = (system_now_us() / 1000 / 15000 + 2) * 15000;
    set_clock_offset_us((boundary - before.count()) * 1000 - system_now_us());
}

enum class Limit { heartbeat, deadline };

// One run: milliseconds from the guard's limit to push-to-talk read off; negative on a fault.
double one_run(Limit limit, bool stalled_account, std::uint16_t rigctld_port, const std::filesystem::path& folder) {
    NoEvents events;
    MemoryCredentials credentials;
    transmit::CatLog log{[] { return std::int64_t{0}; }};
    transmit::testing::FakeAudio audio;
    transmit::Cat cat{events, log};
    transmit::CatConfig config;
    config.kind = "rigctld";
    config.rigctld_port = rigctld_port;
    config.poll_s = 30;
    if (!cat.connect(config, folder).ok()) return -1;
    transmit::Tx tx{events, cat, audio};
    std::atomic<bool> ending{false};
    phone::WyrApp app(phone::PhoneSetup{
        .events = events,
        .credentials = credentials,
        .data_dir = [folder]() -> Result<std::filesystem::path> { return folder; },
        .halt_tx = [&tx] { tx.halt(); },
        .rig_connected = [&cat] { return cat.status_snapshot().connected; },
        .unix_seconds = [] { return std::int64_t{1'700'000'000}; },
        // A stalled account server: each token request hangs for the client's whole limit.
        .refresh_token =
            [&](phone::WyrApp&) {
                if (!stalled_account) return;
                for (int i = 0; i < 150 && !ending; ++i) std::this_thread::sleep_for(100ms);
            },
    });
    tx.set_phone_gate([&app] { return app.phone_may_transmit(); });
    const auto watcher = transmit::connect_rigctld("127.0.0.1", rigctld_port, 3s);
    if (!watcher.ok()) return -1;
    const auto keyed = [&rig = *watcher.value()] {
        auto status = rig.read_status();
        return status.ok() && status.value().tx;
    };

    const std::uint16_t arm_secs = limit == Limit::deadline ? 4 : 60;
    const Clock::time_point armed_at = Clock::now();
    app.locked([&](phone::WyrAppRecord& r) {
        app.load_saved(r);
        r.saved.decoder_secret = "bench-decoder-secret";
        (void)r.service.configure_remote(true, true, 300);
        app.start_tick_task(r);
        r.service.set_station(cat.status_snapshot().connected, true);
        (void)r.service.set_link_state(remote::LinkState{remote::LinkStateKind::active, {}});
        (void)r.service.handle_phone_command(armed_at, remote::CommandSource::phone, "bench-phone",
                                             remote::from_phone::ArmTx{1, arm_secs});
    });
    boundary_in(150ms);
    transmit::TxRequest tune;
    tune.freq_hz = 1000;
    tune.level = 10;
    tune.tune_s = 10.0;
    tune.ptt = "cat";
    tune.from_phone = true;
    if (!tx.start(tune).ok()) return -1;
    const Clock::time_point until = Clock::now() + 3s;
    while (!keyed()) {
        if (Clock::now() > until) return -1;
        std::this_thread::sleep_for(20ms);
    }
    // The phone: heartbeats every second until the heartbeat run stops them after one more.
    // The heartbeat run counts from the last heartbeat, the deadline run from the deadline.
    std::atomic<Clock::rep> limit_at{(armed_at + std::chrono::seconds(arm_secs)).time_since_epoch().count()};
    const int beats = limit == Limit::heartbeat ? 1 : arm_secs + 2;
    std::thread phone([&] {
        for (int i = 0; i < beats && !ending; ++i) {
            std::this_thread::sleep_for(1s);
            const auto now = Clock::now();
            const bool alive = app.locked([&](phone::WyrAppRecord& r) {
                (void)r.service.handle_phone_command(now, remote::CommandSource::phone, "bench-phone",
                                                     remote::from_phone::Heartbeat{i});
                return r.service.armed();
            });
            if (!alive) break;
            if (limit == Limit::heartbeat) limit_at = now.time_since_epoch().count();
        }
    });
    double figure = -1;
    const Clock::time_point give_up = Clock::now() + 12s;
    while (Clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
        if (!keyed()) {
            const Clock::time_point from{Clock::duration(limit_at.load())};
            figure = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
            break;
        }
    }
    ending = true;
    phone.join();
    tx.halt();
    clear_clock_offset();
    return figure;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }
    transmit::testing::Rigctld rigctld;
    if (!rigctld.ready()) {
        fmt::print(stderr, "rigctld did not start\n");
        return 1;
    }
    std::string name = (std::filesystem::temp_directory_path() / "phone-bench-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(name.data());
    int faults = 0;
    fmt::print("push-to-talk sampled every 20 ms through rigctld, worst of {} runs\n", runs);
    for (const bool stalled : {false, true}) {
        for (const Limit limit : {Limit::heartbeat, Limit::deadline}) {
            double worst = 0;
            for (int run = 0; run < runs; ++run) {
                const double ms = one_run(limit, stalled, rigctld.port, folder);
                if (ms < 0) ++faults;
                worst = std::max(worst, ms);
            }
            fmt::print("{:<42} {:8.0f} ms\n",
                       fmt::format("{}{}", limit == Limit::heartbeat ? "last heartbeat -> unkeyed" : "arming deadline -> unkeyed",
                                   stalled ? ", account stalls" : ""),
                       worst);
        }
    }
    std::filesystem::remove_all(folder);
    if (faults > 0) fmt::print("{} runs failed to key or to unkey\n", faults);
    return faults > 0 ? 1 : 0;
}
