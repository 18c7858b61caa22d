#pragma once
// Sound cards for the link tests, for what a null sink cannot do: an input that fails to open,
// hangs while opening or is unplugged, fed chunk by chunk by the test; the output is the
// transmit tests' fake.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "fake_audio.hpp"
#include "link_audio.hpp"

namespace wyr::link_app::testing {

struct FakeInputState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<float>> chunks;  // guarded by mutex
    std::optional<std::string> failure;     // guarded by mutex: set once unplugged
    bool failure_reported = false;          // guarded by mutex
    bool open = false;                      // guarded by mutex: a stream exists

    void push(std::vector<float> chunk) {
        std::lock_guard lock(mutex);
        chunks.push_back(std::move(chunk));
        changed.notify_all();
    }
    void unplug(std::string text) {
        std::lock_guard lock(mutex);
        failure = std::move(text);
        chunks.clear();
    }
    bool is_open() {
        std::lock_guard lock(mutex);
        return open;
    }
};

class FakeLinkInput final : public LinkInput {
public:
    FakeLinkInput(std::shared_ptr<FakeInputState> state, std::uint32_t rate)
        : state_(std::move(state)), rate_(rate) {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
    }
    ~FakeLinkInput() override {
        std::lock_guard lock(state_->mutex);
        state_->open = false;
    }
    std::uint32_t sample_rate() const override { return rate_; }
    void read(std::vector<float>& out, std::chrono::milliseconds timeout) override {
        std::unique_lock lock(state_->mutex);
        out.clear();
        state_->changed.wait_for(lock, timeout, [&] { return !state_->chunks.empty(); });
        if (state_->failure || state_->chunks.empty()) return;
        out = std::move(state_->chunks.front());
        state_->chunks.pop_front();
    }
    std::optional<std::string> failure() override {
        std::lock_guard lock(state_->mutex);
        if (!state_->failure || state_->failure_reported) return std::nullopt;
        state_->failure_reported = true;
        return state_->failure;
    }
    std::uint64_t dropped() const override { return 0; }

private:
    std::shared_ptr<FakeInputState> state_;
    std::uint32_t rate_;
};

class FakeLinkAudio final : public LinkAudio {
public:
    explicit FakeLinkAudio(double speaker_speed = 1.0) : speaker(speaker_speed) {}

    std::variant<std::unique_ptr<LinkInput>, std::string> open_input(const std::optional<std::string>& device,
                                                                     ChannelChoice channel) override {
        std::unique_lock lock(mutex_);
        opened_device = device;
        opened_channel = channel;
        released_.wait(lock, [&] { return !hold_open_; });
        if (open_error) return *open_error;
        return std::make_unique<FakeLinkInput>(input, rate);
    }
    transmit::TxAudio& output() override { return speaker; }

    // Opening waits until release_open().
    void hold_open() {
        std::lock_guard lock(mutex_);
        hold_open_ = true;
    }
    void release_open() {
        std::lock_guard lock(mutex_);
        hold_open_ = false;
        released_.notify_all();
    }

    std::shared_ptr<FakeInputState> input = std::make_shared<FakeInputState>();
    transmit::testing::FakeAudio speaker;
    // Set before a start.
    std::uint32_t rate = 48000;
    std::optional<std::string> open_error;
    std::optional<std::string> opened_device;     // guarded by mutex_ while a start runs
    std::optional<ChannelChoice> opened_channel;  // guarded by mutex_ while a start runs

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool hold_open_ = false;  // guarded by mutex_
};

}  // namespace wyr::link_app::testing
