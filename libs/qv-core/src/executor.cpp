#include "qv/executor.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace qv {

namespace {

// Shared with the posted helpers, which may start after run_ranges has
// returned: they then find every range taken and leave without touching fn.
struct Ranges {
    const std::function<void(std::size_t, std::size_t)>* fn = nullptr;
    std::size_t count = 0;
    std::size_t parts = 0;
    std::mutex mutex;
    std::condition_variable all_done;
    std::size_t next = 0;
    std::size_t done = 0;
    std::exception_ptr error;

    // Runs ranges until none is left to take.
    void take_ranges() {
        for (;;) {
            std::size_t part;
            {
                std::lock_guard lock(mutex);
                if (next == parts) return;
                part = next++;
            }
            std::exception_ptr thrown;
            try {
                (*fn)(count * part / parts, count * (part + 1) / parts);
            } catch (...) {
                thrown = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (thrown && !error) error = thrown;
            if (++done == parts) all_done.notify_all();
        }
    }
};

}  // namespace

void run_ranges(Executor* executor, std::size_t count, std::size_t parts,
                const std::function<void(std::size_t, std::size_t)>& fn) {
    auto ranges = std::make_shared<Ranges>();
    ranges->fn = &fn;
    ranges->count = count;
    ranges->parts = std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(count, 1));
    if (executor != nullptr) {
        const std::size_t helpers = std::min(ranges->parts - 1, executor->concurrency());
        for (std::size_t i = 0; i < helpers; ++i) {
            try {
                executor->post([ranges] { ranges->take_ranges(); });
            } catch (const std::exception&) {
                break;  // the calling thread takes the rest
            }
        }
    }
    ranges->take_ranges();
    std::unique_lock lock(ranges->mutex);
    ranges->all_done.wait(lock, [&] { return ranges->done == ranges->parts; });
    if (ranges->error) std::rethrow_exception(ranges->error);
}

}  // namespace qv
