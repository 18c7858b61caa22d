#include "qv/detail/cpu_features.hpp"

namespace qv::detail {

#if defined(__x86_64__) && defined(__GNUC__)
// __builtin_cpu_supports takes only literal feature names.
#define QV_CPU_SUPPORTS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature) != 0)

bool have_avx() {
    static const bool have = QV_CPU_SUPPORTS("avx");
    return have;
}

bool have_avx2() {
    static const bool have = QV_CPU_SUPPORTS("avx2");
    return have;
}

bool have_avx512() {
    static const bool have = QV_CPU_SUPPORTS("avx512f") && QV_CPU_SUPPORTS("avx512dq") &&
                             QV_CPU_SUPPORTS("avx512vl") && QV_CPU_SUPPORTS("avx512bw");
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
