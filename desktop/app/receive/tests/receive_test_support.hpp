#pragma once
// Helpers of the receive engine's tests: an event sink that keeps what it is sent, and FT8 and
// FT4 slots built from message texts with the modem.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_handler.hpp"
#include "qv/encode.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"

namespace wyr::testing {

struct SentEvent {
    std::string name;
    nlohmann::json payload;
};

class RecordingEvents final : public EventSink {
public:
    void emit(const std::string& event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({event, payload});
        changed_.notify_all();
    }

    std::vector<SentEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events named one of `names`, in order.
    std::vector<SentEvent> named(std::initializer_list<std::string> names) const {
        std::vector<SentEvent> kept;
        for (const SentEvent& event : events()) {
            if (std::find(names.begin(), names.end(), event.name) != names.end()) kept.push_back(event);
        }
        return kept;
    }
    // Waits until `done` holds for the events sent so far; false after `limit`.
    bool wait_for(const std::function<bool(const std::vector<SentEvent>&)>& done,
                  std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(events_); });
    }
    bool wait_for_event(const std::string& name, const nlohmann::json& payload,
                        std::chrono::milliseconds limit) {
        return wait_for(
            [&](const std::vector<SentEvent>& events) {
                return std::any_of(events.begin(), events.end(), [&](const SentEvent& event) {
                    return event.name == name && event.payload == payload;
                });
            },
            limit);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SentEvent> events_;  // guarded by mutex_
};

struct PlannedSignal {
    std::string message;
    double freq_hz = 1500.0;
    double dt_s = 0.0;  // from 0.5 s into the slot
    float amplitude = 0.1f;
};

// One FT8 slot of 15 s at `rate` holding the signals.
inline std::vector<float> ft8_slot(const std::vector<PlannedSignal>& signals, std::uint32_t rate = 12000) {
    std::vector<float> slot(static_cast<std::size_t>(15 * rate), 0.0f);
    for (const PlannedSignal& signal : signals) {
        const qv::Ft8Tones tones = qv::encode_ft8(qv::pack77(signal.message).value());
        const std::vector<float> wave =
            qv::synth_ft8(tones, signal.freq_hz, signal.amplitude, 0.5 + signal.dt_s, rate);
        for (std::size_t i = 0; i < slot.size(); ++i) slot[i] += wave[i];
    }
    return slot;
}

inline std::vector<float> ft4_slot(const PlannedSignal& signal) {
    const qv::Ft4Tones tones = qv::encode_ft4(qv::pack77(signal.message).value());
    return qv::synth_ft4(tones, signal.freq_hz, signal.amplitude, 0.5 + signal.dt_s, 12000);
}

}  // namespace wyr::testing
