#pragma once
// The slot decoder's work items, and their decoding ahead of acceptance on
// the caller's executor.
#include "ft8/candidate_decode.hpp"
#include "qv/executor.hpp"
#include "qv/log_sink.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace qv {

struct WorkItem {
    std::uint64_t rank = 0;
    SyncCandidate candidate;
    // Aligned and decoded with every stage (alignment search, ordered statistics).
    bool deep = false;
    bool retry = false;
    std::size_t cache_index = 0;
};

// Runs one work item; a failure costs only this candidate, and never
// escapes, so an item that began always ends.
std::optional<DecodedCandidate> run_item(const PassContext& ctx, const WorkItem& item,
                                         CandidateScratch& scratch, const LogSink& log) noexcept;

// Decodes the work items of a pass ahead of their acceptance, on tasks of the
// caller's executor. Decoding only reads the buffer snapshot given to start(),
// and nothing a batch's outcome depends on changes until a decode is
// accepted; so while batches accept nothing, the items of the following
// batches decoded early have exactly the outcome they would have had in their
// own batch. The slot decoder stops the pool and starts it afresh after every
// batch that accepted a decode.
//
// A task never waits: it decodes items while any may begin, then ends. take()
// decodes an item itself when no task has begun it, and waits only for an
// item a task is decoding; so decodes that share an executor, or an executor
// busy elsewhere, slow a decode down but never block it.
class LookAheadPool {
public:
    // Up to `helpers` tasks at a time, fewer when the executor runs fewer.
    LookAheadPool(Executor* executor, std::size_t helpers, const DecodeParams& params,
                  const RotationTable& rotation, RecentHistory* recent, const LogSink& log)
        : executor_(executor),
          helpers_(executor != nullptr ? std::min(helpers, executor->concurrency()) : 0),
          shared_(std::make_shared<Shared>(params, rotation, recent, log, helpers_)) {}

    // Tasks still queued find the pool closed and end without decoding.
    ~LookAheadPool() { stop(); }

    LookAheadPool(const LookAheadPool&) = delete;
    LookAheadPool& operator=(const LookAheadPool&) = delete;

    // Takes `items`, to be decoded in order against `buffer` and the pass's
    // hypotheses, which must stay unchanged until stop(). Nothing begins
    // before allow().
    void start(std::span<const float> buffer, const std::vector<ApHypothesis>* hypotheses,
               std::vector<WorkItem> items) {
        Shared& s = *shared_;
        std::lock_guard lock(s.mutex);
        s.buffer = buffer;
        s.hypotheses = hypotheses;
        s.items = std::move(items);
        s.outcomes.assign(s.items.size(), std::nullopt);
        s.state.assign(s.items.size(), ItemState::Waiting);
        s.abandoned = std::make_unique<std::atomic<bool>[]>(s.items.size());
        s.next = 0;
        s.limit = 0;
        s.open = true;
    }

    // Lets the items before `limit` begin (a lower limit than before holds
    // back the ones not yet begun).
    void allow(std::size_t limit) {
        Shared& s = *shared_;
        std::size_t to_post = 0;
        {
            std::lock_guard lock(s.mutex);
            s.limit = std::min(limit, s.items.size());
            const std::size_t waiting = s.limit > s.next ? s.limit - s.next : 0;
            to_post = std::min(helpers_ - s.tasks, waiting);
            s.tasks += to_post;
        }
        for (std::size_t posted = 0; posted < to_post; ++posted) {
            try {
                executor_->post([shared = shared_] { shared->decode_while_allowed(); });
            } catch (const std::exception&) {
                // The items not taken by a task are decoded by take().
                std::lock_guard lock(s.mutex);
                s.tasks -= to_post - posted;
                break;
            }
        }
    }

    // Items from `limit` on will not be taken: those not begun never begin,
    // and the running ones end at their next try.
    void abandon_from(std::size_t limit) {
        Shared& s = *shared_;
        std::lock_guard lock(s.mutex);
        s.limit = std::min(limit, s.items.size());
        for (std::size_t i = s.limit; i < s.items.size(); ++i) s.abandoned[i].store(true, std::memory_order_relaxed);
    }

    // The outcome of item i: decoded here with `scratch` when no task has
    // begun it, else waited for.
    std::optional<DecodedCandidate> take(std::size_t i, CandidateScratch& scratch) {
        Shared& s = *shared_;
        std::unique_lock lock(s.mutex);
        if (s.state[i] == ItemState::Waiting) {
            s.state[i] = ItemState::Done;
            lock.unlock();
            return run_item(s.context(i), s.items[i], scratch, s.log);
        }
        s.item_done.wait(lock, [&] { return s.state[i] == ItemState::Done; });
        return std::move(s.outcomes[i]);
    }

    // No further item begins; returns once the ones the tasks run have ended.
    void stop() {
        Shared& s = *shared_;
        std::unique_lock lock(s.mutex);
        s.open = false;
        s.item_done.wait(lock, [&] { return s.running == 0; });
    }

private:
    enum class ItemState : std::uint8_t { Waiting, Running, Done };

    // What the tasks use; they own it with the pool, since a task may start
    // after the pool has gone. The references are read only while an item
    // runs, which stop() outlasts.
    struct Shared {
        Shared(const DecodeParams& params, const RotationTable& rotation, RecentHistory* recent,
               const LogSink& log, std::size_t helpers)
            : params(params), rotation(rotation), recent(recent), log(log) {
            // One scratch per task that can run at once, made here so that
            // a task never allocates.
            for (std::size_t i = 0; i < helpers; ++i)
                free_scratch.push_back(std::make_unique<CandidateScratch>());
        }

        PassContext context(std::size_t i) const {
            return PassContext{buffer, params, rotation, hypotheses, recent, &abandoned[i]};
        }

        void decode_while_allowed() {
            std::unique_lock lock(mutex);
            for (;;) {
                while (next < limit && state[next] != ItemState::Waiting) ++next;
                if (!open || next >= limit) {
                    --tasks;
                    return;
                }
                const std::size_t i = next++;
                state[i] = ItemState::Running;
                ++running;
                std::unique_ptr<CandidateScratch> scratch = std::move(free_scratch.back());
                free_scratch.pop_back();
                lock.unlock();
                std::optional<DecodedCandidate> outcome = run_item(context(i), items[i], *scratch, log);
                lock.lock();
                free_scratch.push_back(std::move(scratch));
                outcomes[i] = std::move(outcome);
                state[i] = ItemState::Done;
                --running;
                item_done.notify_all();
            }
        }

        const DecodeParams& params;
        const RotationTable& rotation;
        RecentHistory* const recent;
        const LogSink& log;
        // Guards everything below. buffer, hypotheses and items change only
        // in start(), while no item is running, so running items read them
        // unlocked.
        std::mutex mutex;
        std::condition_variable item_done;
        std::span<const float> buffer;
        const std::vector<ApHypothesis>* hypotheses = nullptr;
        std::vector<WorkItem> items;
        std::vector<std::optional<DecodedCandidate>> outcomes;
        std::vector<ItemState> state;
        // Per item: its outcome will not be taken.
        std::unique_ptr<std::atomic<bool>[]> abandoned;
        // Items before `next` have all begun; those from `limit` on may not.
        std::size_t next = 0;
        std::size_t limit = 0;
        std::size_t running = 0;
        // Tasks posted and not yet ended.
        std::size_t tasks = 0;
        bool open = false;
        std::vector<std::unique_ptr<CandidateScratch>> free_scratch;
    };

    Executor* const executor_;
    const std::size_t helpers_;
    const std::shared_ptr<Shared> shared_;
};

}  // namespace qv
