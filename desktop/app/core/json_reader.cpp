#include "json_reader.hpp"

#include <string>

namespace wyr {

bool json_nesting_within_limit(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > kMaxJsonDepth) return false;
                break;
            case ']':
            case '}':
                // A closing bracket without its opening one ends what the parser accepts: it
                // refuses the text there, before reaching anything nested after it.
                if (--depth < 0) return true;
                break;
            default:
                break;
        }
    }
    return true;
}

std::string json_too_deep_error(std::string_view what) {
    return std::string(what) + " nests lists and objects deeper than " + std::to_string(kMaxJsonDepth) +
           " levels.";
}

}  // namespace wyr
