/*
 * Frees FFTW plans of both precisions under one shared mutex, because FFTW's planner and destroy
 * calls are not thread-safe.
 */
#include "qv/fftw_plans.hpp"

namespace qv {

std::mutex& fftw_planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

FftwfPlan& FftwfPlan::operator=(FftwfPlan&& other) noexcept {
    if (this != &other) {
        // Takes over the old plan and frees it at the end of this block; unless it is null, that
        // locks the non-recursive planner mutex.
        FftwfPlan gone(plan_);
        plan_ = other.plan_;
        other.plan_ = nullptr;
    }
    return *this;
}

FftwfPlan::~FftwfPlan() {
    if (plan_) {
        std::lock_guard lock(fftw_planner_mutex());
        fftwf_destroy_plan(plan_);
    }
}

FftwPlan& FftwPlan::operator=(FftwPlan&& other) noexcept {
    if (this != &other) {
        FftwPlan gone(plan_);
        plan_ = other.plan_;
        other.plan_ = nullptr;
    }
    return *this;
}

FftwPlan::~FftwPlan() {
    if (plan_) {
        std::lock_guard lock(fftw_planner_mutex());
        fftw_destroy_plan(plan_);
    }
}

}  // namespace qv
