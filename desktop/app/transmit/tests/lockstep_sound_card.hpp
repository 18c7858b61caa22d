#pragma once
// A clock and a sound card in lock-step for the transmission tests.
#include <chrono>
#include <memory>
#include <optional>

#include "fake_rig.hpp"
#include "tx_audio.hpp"
#include "tx_clock.hpp"

namespace wyr::transmit::testing {

// A clock and a sound card in lock-step: the transmission's waits move the clock, and each wait
// plays what the card would have played meanwhile, so the times noted are the transmission's
// own, to the sample, however loaded the machine.
class LockstepSoundCard final : public TxAudio {
public:
    static constexpr std::uint32_t kRate = 12000;
    const Clock::time_point origin = Clock::time_point{} + std::chrono::hours(1);

    explicit LockstepSoundCard(std::int64_t corrected_start_ms) : corrected_start_ms_(corrected_start_ms) {}

    TxClock clock() {
        return {[this] {
                    return corrected_start_ms_ +
                           std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count();
                },
                [this] { return origin + elapsed_; }, [this](Clock::duration wait) { play_for(wait); }};
    }
    Result<TxDeviceInfo> find_output(const std::optional<std::string>&) override {
        return TxDeviceInfo{"Lockstep Out", kRate, 1};
    }
    Result<std::unique_ptr<TxOutputStream>> start(const TxDeviceInfo&,
                                                  std::shared_ptr<GatedPlayback> playback) override {
        playback_ = std::move(playback);
        frames_played_ = frames_by(elapsed_);
        return std::unique_ptr<TxOutputStream>(std::make_unique<Stream>(*this));
    }

    // What the stream says the device holds; the sounds noted are when the card took them.
    std::chrono::milliseconds latency{0};
    std::optional<Clock::time_point> first_sound;
    std::optional<Clock::time_point> last_sound;

private:
    struct Stream final : TxOutputStream {
        explicit Stream(LockstepSoundCard& card) : card(card) {}
        ~Stream() override { card.playback_.reset(); }
        std::optional<std::string> failure() override { return std::nullopt; }
        std::chrono::milliseconds latency() const override { return card.latency; }
        LockstepSoundCard& card;
    };

    static std::uint64_t frames_by(Clock::duration elapsed) {
        return static_cast<std::uint64_t>(std::chrono::duration<double>(elapsed).count() * kRate);
    }
    void play_for(Clock::duration wait) {
        elapsed_ += wait;
        if (!playback_) return;
        float frame = 0.0f;
        for (const std::uint64_t due = frames_by(elapsed_); frames_played_ < due; ++frames_played_) {
            fill_gated(*playback_, std::span<float>(&frame, 1), 1);
            if (frame == 0.0f) continue;
            const auto at =
                origin + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(static_cast<double>(frames_played_) / kRate));
            if (!first_sound) first_sound = at;
            last_sound = at;
        }
    }

    const std::int64_t corrected_start_ms_;
    Clock::duration elapsed_{0};
    std::shared_ptr<GatedPlayback> playback_;
    std::uint64_t frames_played_ = 0;
};

}  // namespace wyr::transmit::testing
