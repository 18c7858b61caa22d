/*
 * Decides which x86 vector kernels may run: a level passes when the CPU reports its features and
 * the QV_KERNEL_LIMIT environment variable does not cap it lower. Each answer is worked out on
 * first use and kept in a function-local static, so later changes to the variable have no effect.
 */
#include "qv/detail/cpu_features.hpp"

#include <cstdlib>
#include <string_view>

namespace qv::detail {

#if defined(__x86_64__) && defined(__GNUC__)
// __builtin_cpu_supports takes only literal feature names.
#define QV_CPU_SUPPORTS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature) != 0)

namespace {

// Declared in rising order because the have_ functions compare levels with >=.
enum class Level { baseline, avx, avx2, avx512 };

Level limit() {
    static const Level level = [] {
        const char* text = std::getenv("QV_KERNEL_LIMIT");
        const std::string_view name = text != nullptr ? text : "";
        if (name == "baseline") return Level::baseline;
        if (name == "avx") return Level::avx;
        if (name == "avx2") return Level::avx2;
        // An unset or unrecognised name ends here and sets no cap.
        return Level::avx512;
    }();
    return level;
}

}  // namespace

bool have_avx() {
    static const bool have = limit() >= Level::avx && QV_CPU_SUPPORTS("avx");
    return have;
}

bool have_avx2() {
    static const bool have = limit() >= Level::avx2 && QV_CPU_SUPPORTS("avx2");
    return have;
}

bool have_avx512() {
    static const bool have = limit() >= Level::avx512 && QV_CPU_SUPPORTS("avx512f") &&
                             QV_CPU_SUPPORTS("avx512dq") && QV_CPU_SUPPORTS("avx512vl") &&
                             QV_CPU_SUPPORTS("avx512bw");
    return have;
}
#else
// Elsewhere the x86 kernels are second baseline builds that never run.
bool have_avx() {
    return false;
}
bool have_avx2() {
    return false;
}
bool have_avx512() {
    return false;
}
#endif

}  // namespace qv::detail
