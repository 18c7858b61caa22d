#include "cat.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "applog.hpp"
#include "ptt_watcher.hpp"
#include "rig_json.hpp"
#include "rig_kinds.hpp"
#include "rig_log_lines.hpp"
#include "wyr/redact.hpp"

namespace wyr::transmit {

namespace {

using Clock = std::chrono::steady_clock;
using StopFlag = std::shared_ptr<std::atomic<bool>>;

constexpr std::chrono::milliseconds kReleaseRetryEvery{1000};
constexpr int kReleaseRetries = 60;

struct Connection {
    std::unique_ptr<RigBackend> backend;
    StopFlag stop;
};

// The four values whose change the poll thread logs.
struct Reported {
    bool online;
    std::uint64_t freq_hz;
    std::string mode;
    bool tx;
    bool operator==(const Reported&) const = default;
};

}  // namespace

struct Cat::Shared {
    Shared(EventSink& events, CatLog& log, BackendFactory build)
        : events(events), log(log), build(std::move(build)) {}

    EventSink& events;
    CatLog& log;
    const BackendFactory build;
    const std::shared_ptr<PollControl> poll_control = std::make_shared<PollControl>();
    std::atomic<PttOwner> next_owner{1};

    // The connection lock: every exchange with the radio runs under it, one at a time.
    std::mutex connection_mutex;
    std::optional<Connection> connection;  // guarded by connection_mutex
    PttOwner ptt_owner = 0;                // guarded by connection_mutex; 0: nobody holds the key

    // The status lock, also held while the status is emitted, so that the last event sent is
    // always the last status stored.
    std::mutex status_mutex;
    RigStatus status;  // guarded by status_mutex

    // Wakes sleeping threads when a connection ends or the Cat goes.
    std::mutex wake_mutex;
    std::condition_variable wake;
    bool closing = false;  // guarded by wake_mutex
    int threads = 0;       // guarded by wake_mutex

    // A lock on the connection for a push-to-talk command: a poll in progress sees it waiting
    // and gives way.
    std::unique_lock<std::mutex> lock_for_ptt() {
        poll_control->ptt_waiting.fetch_add(1);
        std::unique_lock lock(connection_mutex);
        poll_control->ptt_waiting.fetch_sub(1);
        return lock;
    }

    // Stores and emits `status` unless `stop` (the connection it came from) has been raised.
    void publish(const RigStatus& next, const StopFlag& stop, bool emit) {
        std::lock_guard lock(status_mutex);
        if (stop && stop->load()) return;
        status = next;
        if (!emit) return;
        try {
            events.emit("rig-status", rig_status_json(next));
        } catch (...) {
            // A window that cannot be told misses one status; the next pass tells it again.
        }
    }

    // Sleeps up to `how_long`; false when the thread should end instead.
    bool sleep(std::chrono::milliseconds how_long, const StopFlag& stop) {
        std::unique_lock lock(wake_mutex);
        wake.wait_for(lock, how_long, [&] { return closing || (stop && stop->load()); });
        return !closing && !(stop && stop->load());
    }

    void wake_all() {
        std::lock_guard lock(wake_mutex);
        wake.notify_all();
    }

    // Runs `body` on a thread of its own that the destructor waits for.
    void spawn(const std::shared_ptr<Shared>& self, std::function<void()> body) {
        {
            std::lock_guard lock(wake_mutex);
            ++threads;
        }
        std::thread([self, body = std::move(body)] {
            try {
                body();
            } catch (...) {
                log_panic("rig thread");
            }
            std::lock_guard lock(self->wake_mutex);
            --self->threads;
            self->wake.notify_all();
        }).detach();
    }

    // Takes the connection out of the slot, raising its stop flag, and releases the back end.
    void drop_connection_locked() {
        if (!connection) return;
        connection->stop->store(true);
        connection.reset();
    }

    // One status read within kPollPassBound; the connection lock is held.
    Result<RigStatus> read_status_locked() {
        poll_control->pass_deadline.store((Clock::now() + kPollPassBound).time_since_epoch().count());
        auto read = connection->backend->read_status();
        poll_control->pass_deadline.store(Clock::time_point::max().time_since_epoch().count());
        return read;
    }

    // Hands the key to `owner` (0: nobody); the watcher that outlives the program follows
    // whether the radio may be keyed. The connection lock is held.
    void set_owner_locked(PttOwner owner) {
        if ((ptt_owner != 0) != (owner != 0)) ptt_watcher_keyed(owner != 0);
        ptt_owner = owner;
    }

    // Sends PTT off for whoever holds the key; the connection lock is held.
    Result<> unkey_locked() {
        if (!connection) return Result<>::failure(ErrorCode::offline, kRigNotConnected);
        Result<> result = connection->backend->set_ptt(false);
        if (result.ok()) set_owner_locked(0);
        return result;
    }

    // A radio found transmitting when nothing of ours holds the key (a program that ended
    // keyed): unkeyed, and the status says so. Answers the owner whose unkey still has to be
    // retried, or 0. The connection lock is held.
    PttOwner unkey_stray_transmission_locked(RigStatus& status) {
        if (!status.tx || ptt_owner != 0) return 0;
        const Result<> unkeyed = connection->backend->set_ptt(false);
        std::string note;
        if (unkeyed.ok()) {
            auto again = read_status_locked();
            if (again.ok()) status = again.value();
            note = std::string(kStrayTransmissionUnkeyed);
        } else {
            note = std::string(kStrayTransmissionNotUnkeyed) + unkeyed.error().text;
            // Retried in the background like any unkey that failed.
            set_owner_locked(next_owner.fetch_add(1));
        }
        log.line(program_sent_line("PTT off", unkeyed));
        log.line(note);
        program_log_line("rig", note);
        status.detail = status.detail.empty() ? note : status.detail + "; " + note;
        return ptt_owner;
    }

    void poll_thread(StopFlag stop, std::chrono::milliseconds interval);
    Result<> command(std::string_view what, const std::function<Result<>(RigBackend&)>& call);
};

void Cat::Shared::poll_thread(StopFlag stop, std::chrono::milliseconds interval) {
    std::optional<Reported> last_reported;
    std::string last_diagnostics;
    while (!stop->load()) {
        if (!sleep(interval, stop)) return;
        std::optional<Result<RigStatus>> read;
        std::string diagnostics;
        bool gave_way = false;
        {
            std::lock_guard lock(connection_mutex);
            if (!connection || stop->load()) return;
            read.emplace(read_status_locked());
            // A read that failed while a push-to-talk command waited may have given up for it.
            gave_way = !read->ok() && poll_control->ptt_waiting.load() > 0;
            if (!gave_way) diagnostics = connection->backend->diagnostics(false);
        }
        if (gave_way) continue;

        RigStatus status;
        if (read->ok()) {
            status = read->value();
        } else {
            status.connected = true;
            status.detail = read->error().text;
        }
        const Reported now{status.online, status.freq_hz, status.mode, status.tx};
        if (last_reported != now) {
            log.line(rig_reports_line(status));
            last_reported = now;
        }
        if (diagnostics != last_diagnostics) {
            if (!diagnostics.empty()) log.line("radio: " + diagnostics);
            last_diagnostics = diagnostics;
        }
        publish(status, stop, /*emit=*/true);
    }
}

Result<> Cat::Shared::command(std::string_view what, const std::function<Result<>(RigBackend&)>& call) {
    Result<> result = success();
    {
        std::lock_guard lock(connection_mutex);
        result =
            connection ? call(*connection->backend) : Result<>::failure(ErrorCode::offline, kRigNotConnected);
    }
    log.line(program_sent_line(what, result));
    return result;
}

Cat::Cat(EventSink& events, CatLog& log, BackendFactory build)
    : shared_(std::make_shared<Shared>(
          events, log, build ? std::move(build) : BackendFactory([](const auto& c, const auto& d) {
              return build_rig_backend(c, d);
          }))) {}

Cat::~Cat() {
    {
        std::lock_guard lock(shared_->connection_mutex);
        shared_->drop_connection_locked();
    }
    std::unique_lock lock(shared_->wake_mutex);
    shared_->closing = true;
    shared_->wake.notify_all();
    shared_->wake.wait(lock, [&] { return shared_->threads == 0; });
}

Result<RigStatus> Cat::connect(const CatConfig& config, const std::filesystem::path& bridge_dir) {
    Shared& s = *shared_;
    disconnect();
    s.log.line(connect_line(config));
    WYR_TRY(auto built, s.build(config, bridge_dir));
    std::unique_ptr<RigBackend> backend = std::move(built);
    backend->attach_poll_control(s.poll_control);

    ptt_watcher_connected(config, bridge_dir);
    const StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    RigStatus first;
    PttOwner stray_owner = 0;
    {
        std::lock_guard lock(s.connection_mutex);
        s.drop_connection_locked();  // only when two attempts overlap
        s.connection.emplace(Connection{std::move(backend), stop});
        auto read = s.read_status_locked();
        if (read.ok()) first = read.value();
        stray_owner = s.unkey_stray_transmission_locked(first);
    }
    s.log.line(connected_line(first));
    {
        std::lock_guard lock(s.connection_mutex);
        if (s.connection && s.connection->stop == stop) {
            const std::string diagnostics = s.connection->backend->diagnostics(false);
            if (!diagnostics.empty()) s.log.line("radio: " + diagnostics);
        }
    }
    s.publish(first, stop, /*emit=*/false);
    if (stray_owner != 0) retry_release_in_background(stray_owner);
    const std::chrono::milliseconds interval = poll_interval(config.poll_s);
    s.spawn(shared_, [shared = shared_.get(), stop, interval] { shared->poll_thread(stop, interval); });
    return first;
}

void Cat::disconnect() {
    Shared& s = *shared_;
    s.log.line("disconnect");
    {
        std::lock_guard lock(s.connection_mutex);
        s.drop_connection_locked();
    }
    s.wake_all();
    s.publish(RigStatus{}, nullptr, /*emit=*/true);
}

RigStatus Cat::status_snapshot() const {
    std::lock_guard lock(shared_->status_mutex);
    return shared_->status;
}

bool Cat::is_connected() const {
    std::lock_guard lock(shared_->connection_mutex);
    return shared_->connection.has_value();
}

Result<> Cat::set_freq(std::uint64_t hz) {
    return shared_->command("set frequency " + std::to_string(hz) + " Hz",
                            [hz](RigBackend& rig) { return rig.set_freq(hz); });
}

Result<> Cat::set_mode_digital() {
    return shared_->command("set digital mode", [](RigBackend& rig) { return rig.set_mode_digital(); });
}

PttOwner Cat::new_ptt_owner() {
    return shared_->next_owner.fetch_add(1);
}

Result<> Cat::key_ptt(PttOwner owner) {
    Shared& s = *shared_;
    Result<> result = success();
    std::optional<Result<>> undone;
    {
        auto lock = s.lock_for_ptt();
        if (!s.connection) {
            result = Result<>::failure(ErrorCode::offline, kRigNotConnected);
        } else {
            // A radio may key on a command whose answer is late or lost: it counts as keyed
            // from here until an unkey is confirmed.
            s.set_owner_locked(owner);
            result = s.connection->backend->set_ptt(true);
            if (!result.ok()) undone = s.unkey_locked();
        }
    }
    s.log.line(program_sent_line("PTT on", result));
    if (undone) {
        s.log.line(program_sent_line("PTT off", *undone));
        // Confirmed (or sent again) until the radio says it is not transmitting.
        retry_release_in_background(owner);
    }
    return result;
}

Result<> Cat::release_ptt(PttOwner owner) {
    Shared& s = *shared_;
    Result<> result = success();
    {
        auto lock = s.lock_for_ptt();
        if (s.ptt_owner != owner) return success();
        result = s.unkey_locked();
    }
    s.log.line(program_sent_line("PTT off", result));
    return result;
}

Result<> Cat::unkey_now() {
    Shared& s = *shared_;
    Result<> result = success();
    {
        auto lock = s.lock_for_ptt();
        result = s.unkey_locked();
    }
    s.log.line(program_sent_line("PTT off", result));
    return result;
}

void Cat::retry_release_in_background(PttOwner owner) {
    Shared* s = shared_.get();
    s->spawn(shared_, [s, owner] {
        for (int attempt = 0; attempt < kReleaseRetries; ++attempt) {
            if (!s->sleep(kReleaseRetryEvery, nullptr)) return;
            std::optional<Result<>> sent;
            bool confirmed = false;
            {
                auto lock = s->lock_for_ptt();
                // Someone keyed since: the key is theirs now.
                if (s->ptt_owner != owner && s->ptt_owner != 0) return;
                if (!s->connection) continue;
                // Where the back end reads the keyed state, it must say the radio let go.
                auto status = s->read_status_locked();
                if (s->ptt_owner == 0 && status.ok() && !status.value().tx) return;
                sent = s->unkey_locked();
                if (sent->ok()) {
                    status = s->read_status_locked();
                    confirmed = status.ok() && !status.value().tx;
                    if (!confirmed) s->set_owner_locked(owner);
                }
            }
            s->log.line(program_sent_line("PTT off", *sent));
            if (confirmed) return;
        }
    });
}

std::string Cat::diagnostics_text() const {
    Shared& s = *shared_;
    std::string log_text;
    std::string radio;
    {
        std::lock_guard lock(s.connection_mutex);
        radio = s.connection ? s.connection->backend->diagnostics(true) : "not connected";
        log_text = s.log.snapshot();
    }
    return redact_text(log_text + "\n\nRadio state now: " + radio, *known_secrets());
}

}  // namespace wyr::transmit
