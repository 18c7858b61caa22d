#pragma once
// The threads a decoder uses belong to its caller: the receive engine keeps
// one pool for the process, a tool or a test a local one. The modem posts its
// work to an Executor and never starts a thread of its own.
#include <cstddef>
#include <functional>

namespace qv {

class Executor {
public:
    virtual ~Executor() = default;
    // Tasks that may run at the same time.
    virtual std::size_t concurrency() const = 0;
    // Runs `task` once on one of the executor's threads, some time later.
    // The modem's tasks never throw.
    virtual void post(std::function<void()> task) = 0;
};

// Runs fn(begin, end) over [0, count) cut into up to `parts` consecutive
// ranges. The calling thread takes ranges as well, so every range runs even
// when no worker is free or `executor` is null. Returns once every range has
// ended, then rethrows the first exception a range threw.
void run_ranges(Executor* executor, std::size_t count, std::size_t parts,
                const std::function<void(std::size_t begin, std::size_t end)>& fn);

}  // namespace qv
