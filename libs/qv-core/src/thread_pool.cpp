#include "qv/thread_pool.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace qv {

namespace {

// Workers give way to the audio and user-interface threads.
void lower_thread_priority() {
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    // One nice step below the caller: below normal, like the Windows level, without starving.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, tid, getpriority(PRIO_PROCESS, tid) + 1);
#endif
}

}  // namespace

ThreadPool::ThreadPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::exception&) {
            break;  // fewer workers; with none, post() runs tasks itself
        }
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::post(std::function<void()> task) {
    if (workers_.empty()) {
        task();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void ThreadPool::work() {
    lower_thread_priority();
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        // A task that throws costs only itself, never the process.
        try {
            task();
        } catch (...) {}
        lock.lock();
    }
}

}  // namespace qv
