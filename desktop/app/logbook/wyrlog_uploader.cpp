/*
 * Runs a background loop that waits for the interval or a kick, takes one batch from the shared
 * state, posts it as JSON and gives the reply back to that state.
 */
#include "wyrlog_uploader.hpp"

namespace wyr::logbook {

void wyrlog_sync(WyrlogState& state) {
    const auto batch = state.take_batch();
    if (!batch) return;
    const Json body{{"qsos", batch->contacts}};
    const WyrlogReply reply = wyrlog_request(state.setup().agent, batch->server, batch->key, http::Method::post,
                                             "/logbook/qsos", body);
    state.apply_outcome(*batch, reply);
}

WyrlogUploader::WyrlogUploader(WyrlogState& state, std::chrono::milliseconds interval)
    : state_(state), interval_(interval) {}

WyrlogUploader::~WyrlogUploader() {
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the loop's check
        // and its wait, where it would be lost.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void WyrlogUploader::start() {
    const std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

void WyrlogUploader::kick() {
    {
        const std::lock_guard lock(mutex_);
        kicked_ = true;
    }
    wake_.notify_all();
}

void WyrlogUploader::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, interval_, [this] { return kicked_ || stopping_; });
        if (stopping_) return;
        kicked_ = false;
        // Unlocked during the request, so kick() never waits for the network; its flag then ends
        // the next wait at once.
        lock.unlock();
        wyrlog_sync(state_);
        lock.lock();
    }
}

}  // namespace wyr::logbook
