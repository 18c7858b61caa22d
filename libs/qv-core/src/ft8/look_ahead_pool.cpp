/*
 * Decodes one work item on the calling thread, a pool task's or take()'s, and turns any exception
 * into an attempted log line and an empty outcome.
 */
#include "ft8/look_ahead_pool.hpp"

#include <fmt/format.h>

#include <exception>

namespace qv {

namespace {

void log_failure(const LogSink& log, const WorkItem& item, const char* what) noexcept {
    // Formatting or the sink may throw too; escaping this noexcept function would end the process.
    try {
        write_line(log, what != nullptr
                            ? fmt::format("decoder: candidate at bin {} failed: {}", item.candidate.bin, what)
                            : fmt::format("decoder: candidate at bin {} failed", item.candidate.bin));
    } catch (...) {}
}

}  // namespace

std::optional<DecodedCandidate> run_item(const PassContext& ctx, const WorkItem& item,
                                         CandidateScratch& scratch, const LogSink& log) noexcept {
    try {
        PassContext own = ctx;
        // Ranks count from 0: with ap_candidates 20, ranks 0 to 19 keep the hypotheses and 20
        // onwards lose them, in this item's copy only.
        if (item.rank >= ctx.params.ap_candidates) own.hypotheses = nullptr;
        return decode_candidate(own, item.candidate, item.rank, item.deep, item.beside_subtracted, scratch);
    } catch (const std::exception& e) {
        log_failure(log, item, e.what());
    } catch (...) {
        log_failure(log, item, nullptr);
    }
    // Reached only after a failure; a pool task then still marks the item Done, which wakes take()
    // and stop().
    return std::nullopt;
}

}  // namespace qv
