#pragma once
// FFTW's planner keeps global state and is not thread-safe; executing a
// finished plan is. Every plan in the process is made and destroyed under
// this one lock, then reused (with the new-array execute calls) from any thread.
#include <fftw3.h>

#include <mutex>

namespace qv {

std::mutex& fftw_planner_mutex();

// Owns a single-precision plan; made once, executed many times.
class FftwfPlan {
public:
    FftwfPlan() = default;
    explicit FftwfPlan(fftwf_plan plan) : plan_(plan) {}
    FftwfPlan(const FftwfPlan&) = delete;
    FftwfPlan& operator=(const FftwfPlan&) = delete;
    FftwfPlan(FftwfPlan&& other) noexcept : plan_(other.plan_) { other.plan_ = nullptr; }
    FftwfPlan& operator=(FftwfPlan&& other) noexcept;
    ~FftwfPlan();
    fftwf_plan get() const { return plan_; }

private:
    fftwf_plan plan_ = nullptr;
};

// Owns a double-precision plan.
class FftwPlan {
public:
    FftwPlan() = default;
    explicit FftwPlan(fftw_plan plan) : plan_(plan) {}
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;
    FftwPlan(FftwPlan&& other) noexcept : plan_(other.plan_) { other.plan_ = nullptr; }
    FftwPlan& operator=(FftwPlan&& other) noexcept;
    ~FftwPlan();
    fftw_plan get() const { return plan_; }

private:
    fftw_plan plan_ = nullptr;
};

}  // namespace qv
