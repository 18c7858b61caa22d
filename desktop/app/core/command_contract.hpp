#pragma once
// What the generated commands_contract.hpp builds each subsystem's handler set and argument
// readers from.
#include <concepts>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "dispatcher.hpp"

namespace wyr::contract {

// One handler of a set. It has no default, so a set that leaves a command out does not compile.
template <class Signature>
struct Required {
    Required() = delete;
    template <class F>
    requires std::constructible_from<std::function<Signature>, F> Required(F handler)
        : run(std::move(handler)) {}
    std::function<Signature> run;
};

// An argument of a shape the subsystem reads by its own rules (a record, a list, a union).
struct Member {
    const Args& args;
    std::string_view key;

    bool present() const { return args.has(key); }
    const Json& raw() const { return args.raw(key); }
};

// A text that must be one of `values`; another is refused naming them all
// ("unknown variant `x`, expected `a`, `b` or `c`").
std::string one_of(const Args& args, std::string_view key, std::initializer_list<std::string_view> values);

}  // namespace wyr::contract
