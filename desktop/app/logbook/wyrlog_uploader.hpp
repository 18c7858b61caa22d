#pragma once
// The uploader: one thread that sends the queue in batches every interval, woken at once by a
// kick after a contact was queued or the settings were saved. At most one request runs at a
// time, whoever starts it (the state's in-flight flag).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "wyrlog_state.hpp"

namespace wyr::logbook {

// One upload step: the next due batch, sent without the lock, its outcome applied.
void wyrlog_sync(WyrlogState& state);

class WyrlogUploader {
public:
    WyrlogUploader(WyrlogState& state, std::chrono::milliseconds interval);
    // Stops the thread, after the request in flight if there is one.
    ~WyrlogUploader();
    WyrlogUploader(const WyrlogUploader&) = delete;
    WyrlogUploader& operator=(const WyrlogUploader&) = delete;

    // Starts the thread unless it runs.
    void start();
    // Wakes the thread for a step now (or right after the one it is in).
    void kick();

private:
    void run();

    WyrlogState& state_;
    const std::chrono::milliseconds interval_;
    // Guards started_, kicked_ and stopping_.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool started_ = false;
    bool kicked_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace wyr::logbook
