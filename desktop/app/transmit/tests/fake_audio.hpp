#pragma once
// A sound card for the transmission tests: a thread takes the samples behind the gate in 10 ms
// buffers, as fast as the test asks, and notes when sound first went out and when it stopped.
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fake_rig.hpp"
#include "tx_audio.hpp"

namespace wyr::transmit::testing {

struct FakeAudioLog {
    mutable std::mutex mutex;
    std::optional<Clock::time_point> first_sound;  // guarded by mutex
    std::optional<Clock::time_point> last_sound;   // guarded by mutex
    std::size_t played = 0;                        // guarded by mutex: non-silent samples
    int streams = 0;                               // guarded by mutex
    // Set by the test: the stream stops taking samples and reports this failure.
    std::optional<std::string> failure;  // guarded by mutex
};

class FakeStream final : public TxOutputStream {
public:
    FakeStream(std::shared_ptr<GatedPlayback> playback, std::shared_ptr<FakeAudioLog> log, std::uint32_t rate,
               double speed)
        : log_(log), worker_([this, playback, log, rate, speed] {
              const std::size_t frames = rate / 100;
              std::vector<float> buffer(frames * 2);
              while (!stop_.load()) {
                  {
                      std::lock_guard lock(log->mutex);
                      if (log->failure) break;
                  }
                  fill_gated(*playback, buffer, 2);
                  const bool sound =
                      std::any_of(buffer.begin(), buffer.end(), [](float v) { return v != 0.0f; });
                  if (sound) {
                      std::lock_guard lock(log->mutex);
                      if (!log->first_sound) log->first_sound = Clock::now();
                      log->last_sound = Clock::now();
                      log->played += frames;
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(10000 / speed)));
              }
          }) {}
    ~FakeStream() override {
        stop_.store(true);
        worker_.join();
    }
    std::optional<std::string> failure() override {
        std::lock_guard lock(log_->mutex);
        if (reported_ || !log_->failure) return std::nullopt;
        reported_ = true;
        return log_->failure;
    }

private:
    std::shared_ptr<FakeAudioLog> log_;
    bool reported_ = false;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

class FakeAudio final : public TxAudio {
public:
    static constexpr const char* kName = "Fake Out";
    explicit FakeAudio(double speed = 1.0, std::uint32_t rate = 12000) : speed_(speed), rate_(rate) {}

    Result<TxDeviceInfo> find_output(const std::optional<std::string>& name) override {
        if (name && *name != kName)
            return Result<TxDeviceInfo>::failure(ErrorCode::not_found,
                                                 "output device '" + *name + "' not found");
        return TxDeviceInfo{kName, rate_, 2};
    }
    Result<std::unique_ptr<TxOutputStream>> start(const TxDeviceInfo& device,
                                                  std::shared_ptr<GatedPlayback> playback) override {
        if (start_error) return Result<std::unique_ptr<TxOutputStream>>::failure(ErrorCode::io, *start_error);
        {
            std::lock_guard lock(log->mutex);
            ++log->streams;
        }
        return std::unique_ptr<TxOutputStream>(
            std::make_unique<FakeStream>(std::move(playback), log, device.sample_rate, speed_));
    }

    std::shared_ptr<FakeAudioLog> log = std::make_shared<FakeAudioLog>();
    std::optional<std::string> start_error;  // set before transmitting

private:
    double speed_;
    std::uint32_t rate_;
};

}  // namespace wyr::transmit::testing
