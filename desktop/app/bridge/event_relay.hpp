#pragma once
// An event sink that exists before the bridge it forwards to: the back end needs a sink
// when it is built, and the bridge needs the back end's handler when it is built.
#include <mutex>
#include <shared_mutex>

#include "command_handler.hpp"

namespace wyr {

class EventRelay : public EventSink {
public:
    // Starts forwarding to target (nullptr stops it); events emitted before are dropped,
    // as undeliverable events always are.
    void attach(EventSink* target) {
        std::unique_lock lock(mutex_);
        target_ = target;
    }

    void emit(const std::string& event, const nlohmann::json& payload) override {
        std::shared_lock lock(mutex_);
        if (target_ != nullptr) target_->emit(event, payload);
    }

private:
    // Guards target_ against an emit from a worker while the bridge is attached or detached;
    // shared, so that emits from several threads serialise their payloads side by side.
    std::shared_mutex mutex_;
    EventSink* target_ = nullptr;
};

}  // namespace wyr
