/*
 * Checks a text argument against a fixed set of values, returning the match or refusing with a
 * text that lists the choices.
 */
#include "command_contract.hpp"

namespace wyr::contract {

std::string one_of(const Args& args, std::string_view key, std::initializer_list<std::string_view> values) {
    std::string text = args.text(key);
    for (std::string_view value : values)
        if (text == value) return text;
    std::string expected;
    std::size_t i = 0;
    for (std::string_view value : values) {
        // Of three values, the second follows a comma and the last follows "or".
        if (i > 0) expected += i + 1 == values.size() ? " or " : ", ";
        expected += "`" + std::string(value) + "`";
        ++i;
    }
    // refuse always throws, so no return is needed here.
    args.refuse(key, "unknown variant `" + text + "`, expected " + expected);
}

}  // namespace wyr::contract
