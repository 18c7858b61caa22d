#include "run_events.hpp"

#include <mutex>

namespace wyr {

class RunEvents::RunSink final : public EventSink {
public:
    RunSink(RunEvents& owner, std::uint64_t generation) : owner_(owner), generation_(generation) {}

    void emit(const std::string& event, const nlohmann::json& payload) override {
        // Held while emitting, so a newer run cannot begin in the middle of it.
        std::shared_lock lock(owner_.mutex_);
        if (owner_.current_ == generation_) owner_.events_.emit(event, payload);
    }

private:
    RunEvents& owner_;
    const std::uint64_t generation_;
};

std::shared_ptr<EventSink> RunEvents::begin_run() {
    std::unique_lock lock(mutex_);
    return std::make_shared<RunSink>(*this, ++current_);
}

void RunEvents::end_runs() {
    std::unique_lock lock(mutex_);
    ++current_;
}

}  // namespace wyr
