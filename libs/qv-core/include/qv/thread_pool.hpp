#pragma once
// A fixed set of worker threads behind the Executor interface, one nice step
// below the thread that made them so that audio and the user interface go
// first. Tasks run in the order they were posted.
#include "qv/executor.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class ThreadPool final : public Executor {
public:
    // Starts up to `threads` workers; with none started, post() runs each
    // task on the posting thread.
    explicit ThreadPool(std::size_t threads);
    // Runs the tasks still queued, then joins the workers.
    ~ThreadPool() override;

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    std::size_t concurrency() const override { return workers_.size(); }
    void post(std::function<void()> task) override;

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qv
