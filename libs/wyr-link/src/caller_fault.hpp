#pragma once
// A length that this library's own callers always get right; anything else is a bug in the
// program, so it stops with the text that names the broken rule.
#include <cstdio>
#include <cstdlib>

namespace wyr::link::detail {

inline void require(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "wyr-link: %s\n", rule);
    std::abort();
}

}  // namespace wyr::link::detail
