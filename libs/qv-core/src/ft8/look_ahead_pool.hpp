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
    // Near a signal subtracted in an earlier pass: decoded with the extra sets.
    bool beside_subtracted = false;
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
// The soft entries of an item's failed tries join the slot's history when
// its outcome is taken, in item order; those of items never taken, never.
//
// A decode found ahead will most likely be accepted, and the items after its
// batch then decoded again: until the slot decoder has taken it, no item
// after its batch begins.
//
// A task never waits: it decodes items while any may begin, then ends. take()
// decodes an item itself when no task has begun it, and waits only for an
// item a task is decoding; so decodes that share an executor, or an executor
// busy elsewhere, slow a decode down but never block it.
class LookAheadPool {
public:
    // Batches of `batch_size` items; up to as many tasks at a time, fewer
    // when the executor runs fewer.
    LookAheadPool(Executor* executor, std::size_t batch_size, const DecodeParams& params,
                  const RotationTable& rotation, RecentHistory* recent, const LogSink& log)
        : executor_(executor),
          helpers_(executor != nullptr ? std::min(batch_size, executor->concurrency()) : 0),
          shared_(std::make_shared<Shared>(params, rotation, recent, log, helpers_, batch_size)) {}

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
        s.entries.assign(s.items.size(), {});
        s.abandoned = std::make_unique<std::atomic<bool>[]>(s.items.size());
        s.next = 0;
        s.limit = 0;
        s.taken = 0;
        s.open = true;
    }

    // Lets the items before `limit` begin, or before the end of the batch of
    // a decode found ahead and not yet taken.
    void allow(std::size_t limit) {
        Shared& s = *shared_;
        std::size_t to_post = 0;
        {
            std::lock_guard lock(s.mutex);
            s.limit = std::min({limit, s.items.size(), s.end_of_first_found()});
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
        for (std::size_t i = s.limit; i < s.items.size(); ++i)
            s.abandoned[i].store(true, std::memory_order_relaxed);
    }

    // The outcome of item i: decoded here with `scratch` when no task has
    // begun it, else waited for.
    std::optional<DecodedCandidate> take(std::size_t i, CandidateScratch& scratch) {
        Shared& s = *shared_;
        std::unique_lock lock(s.mutex);
        s.taken = i + 1;
        std::optional<DecodedCandidate> outcome;
        if (s.state[i] == ItemState::Waiting) {
            s.state[i] = ItemState::Done;
            lock.unlock();
            outcome = run_item(s.context(i), s.items[i], scratch, s.log);
        } else {
            s.item_done.wait(lock, [&] { return s.state[i] == ItemState::Done; });
            outcome = std::move(s.outcomes[i]);
            lock.unlock();
        }
        // Item i has ended and no task touches its entries any more.
        if (s.recent != nullptr) {
            std::lock_guard entries_lock(s.recent->new_entries_mutex);
            s.recent->new_entries.insert(s.recent->new_entries.end(), s.entries[i].begin(),
                                         s.entries[i].end());
        }
        return outcome;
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
               const LogSink& log, std::size_t helpers, std::size_t batch_size)
            : params(params),
              rotation(rotation),
              recent(recent),
              log(log),
              batch_size(std::max<std::size_t>(batch_size, 1)) {
            // One scratch per task that can run at once, made here so that
            // a task never allocates.
            for (std::size_t i = 0; i < helpers; ++i)
                free_scratch.push_back(std::make_unique<CandidateScratch>());
        }

        PassContext context(std::size_t i) {
            return PassContext{buffer,       params, rotation,
                               hypotheses,   recent, recent != nullptr ? &entries[i] : nullptr,
                               &abandoned[i]};
        }

        std::size_t batch_end(std::size_t i) const { return (i / batch_size + 1) * batch_size; }

        // The end of the batch of the first decode found ahead and not yet
        // taken, or the item count.
        std::size_t end_of_first_found() const {
            for (std::size_t i = taken; i < items.size(); ++i)
                if (state[i] == ItemState::Done && outcomes[i]) return batch_end(i);
            return items.size();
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
                if (outcome) limit = std::min(limit, batch_end(i));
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
        const std::size_t batch_size;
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
        // Per item: the soft entries of its failed tries, written only by the
        // item's decode.
        std::vector<std::vector<SoftEntry>> entries;
        // Items before `next` have all begun; those from `limit` on may not;
        // those before `taken` the slot decoder has taken.
        std::size_t next = 0;
        std::size_t limit = 0;
        std::size_t taken = 0;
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
