#pragma once
// Each reception emits through a sink of its own generation; starting a newer one silences
// every older sink, so that nothing a stopped run still says reaches the windows after the
// new run has spoken.
#include <cstdint>
#include <memory>
#include <shared_mutex>

#include "command_handler.hpp"

namespace wyr {

class RunEvents {
public:
    explicit RunEvents(EventSink& events) : events_(events) {}

    // A sink for a new run; every sink handed out before falls silent.
    std::shared_ptr<EventSink> begin_run();
    // Silences every sink handed out so far.
    void end_runs();

private:
    class RunSink;
    EventSink& events_;
    std::shared_mutex mutex_;
    std::uint64_t current_ = 0;  // guarded by mutex_
};

}  // namespace wyr
