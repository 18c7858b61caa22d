#pragma once
// A radio for the transmit and rig tests: answers what the test set, remembers what it was told
// and when, and can be slow the way a radio behind a slow serial line is.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cat.hpp"
#include "rig_backend.hpp"

namespace wyr::transmit::testing {

using Clock = std::chrono::steady_clock;

// Polls `done` every 10 ms; false when `limit` passed first.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct PttChange {
    Clock::time_point at;
    bool on;
};

// What the test sets and reads; shared with the back end the connection owns.
struct FakeRigState {
    mutable std::mutex mutex;
    RigStatus status{true, true, 14074000, "PKTUSB", false, "fake rig", ""};  // guarded by mutex
    std::optional<std::string> read_error;                                    // guarded by mutex
    std::deque<std::string> ptt_errors;  // guarded by mutex: the next set_ptt calls fail with these
    std::vector<std::string> commands;   // guarded by mutex: "F 14074000", "M digital", "T 1", ...
    std::vector<PttChange> ptt;          // guarded by mutex: every successful set_ptt
    int reads = 0;                       // guarded by mutex
    // A status read of `requests` requests, each answered after `reply_after`; between them (and,
    // with `yield_while_waiting`, while waiting in 20 ms slices) it gives way to push-to-talk.
    int requests = 1;
    std::chrono::milliseconds reply_after{0};
    bool yield_while_waiting = false;
    bool reads_ptt = true;  // the status carries the keyed state

    void set_status(RigStatus next) {
        std::lock_guard lock(mutex);
        status = std::move(next);
    }
    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex);
        return commands;
    }
    std::vector<PttChange> ptt_changes() const {
        std::lock_guard lock(mutex);
        return ptt;
    }
    int read_count() const {
        std::lock_guard lock(mutex);
        return reads;
    }
};

class FakeRig final : public RigBackend {
public:
    explicit FakeRig(std::shared_ptr<FakeRigState> state) : state_(std::move(state)) {}

    Result<RigStatus> read_status() override {
        for (int request = 0; request < state_->requests; ++request) {
            if (request > 0 && poll_should_yield())
                return Result<RigStatus>::failure(ErrorCode::io, "gave way");
            if (!wait_for_reply()) return Result<RigStatus>::failure(ErrorCode::io, "gave way");
        }
        std::lock_guard lock(state_->mutex);
        ++state_->reads;
        if (state_->read_error) return Result<RigStatus>::failure(ErrorCode::io, *state_->read_error);
        return state_->status;
    }
    Result<> set_freq(std::uint64_t hz) override {
        if (auto range = frequency_in_range(hz, 30000, 60000000, "the fake rig"); !range.ok()) return range;
        return record("F " + std::to_string(hz));
    }
    Result<> set_mode_digital() override { return record("M digital"); }
    Result<> set_ptt(bool on) override {
        std::lock_guard lock(state_->mutex);
        state_->commands.push_back(on ? "T 1" : "T 0");
        if (!state_->ptt_errors.empty()) {
            std::string error = state_->ptt_errors.front();
            state_->ptt_errors.pop_front();
            return Result<>::failure(ErrorCode::io, error);
        }
        state_->ptt.push_back({Clock::now(), on});
        if (state_->reads_ptt) state_->status.tx = on;
        return success();
    }

private:
    bool wait_for_reply() {
        const Clock::time_point due = Clock::now() + state_->reply_after;
        while (Clock::now() < due) {
            if (state_->yield_while_waiting && poll_should_yield()) return false;
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(20), due - Clock::now()));
        }
        return true;
    }
    Result<> record(std::string command) {
        std::lock_guard lock(state_->mutex);
        state_->commands.push_back(std::move(command));
        return success();
    }

    std::shared_ptr<FakeRigState> state_;
};

// A factory that builds a FakeRig over `state` for every kind.
inline Cat::BackendFactory fake_rigs(std::shared_ptr<FakeRigState> state) {
    return [state](const CatConfig&, const std::filesystem::path&) -> Result<std::unique_ptr<RigBackend>> {
        return std::unique_ptr<RigBackend>(std::make_unique<FakeRig>(state));
    };
}

}  // namespace wyr::transmit::testing
