#pragma once
// Texts nested to a chosen depth, for the tests of every reader of outside JSON.
#include <string>
#include <string_view>

namespace wyr::testing {

// A JSON value with exactly `levels` lists and objects around `leaf`, arrays and objects
// taking turns: [{"n":[{"n":0}]}] is nested_json(4).
inline std::string nested_json(int levels, std::string_view leaf = "0") {
    std::string open;
    std::string close;
    for (int level = 0; level < levels; ++level) {
        open += level % 2 == 0 ? "[" : "{\"n\":";
        close += level % 2 == 0 ? "]" : "}";
    }
    return open + std::string(leaf) + std::string(close.rbegin(), close.rend());
}

}  // namespace wyr::testing
