#include "text_case.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "wyr/utf8.hpp"

namespace wyr::log {
namespace {

bool is_white(char32_t c) {
    return c < 0x80 ? (c == ' ' || (c >= '\t' && c <= '\r'))
                    : iswspace_l(static_cast<wint_t>(c), unicode_ctype_locale());
}

void fold_upper_sql(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string_view value(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    // Stored calls and grids are mostly upper-case ASCII already: handed back as they are.
    const bool unchanged = std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && !(byte >= 'a' && byte <= 'z');
    });
    if (unchanged) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    const std::string upper = upper_case(value);
    sqlite3_result_text64(context, upper.data(), upper.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

std::string upper_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const unsigned char lead = static_cast<unsigned char>(text.front());
        if (lead < 0x80) {
            out += (lead >= 'a' && lead <= 'z') ? static_cast<char>(lead - 32) : static_cast<char>(lead);
            text.remove_prefix(1);
            continue;
        }
        const auto decoded = decode_utf8(text);
        if (!decoded) {
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        append_utf8(out,
                    static_cast<char32_t>(towupper_l(static_cast<wint_t>(decoded->code), unicode_ctype_locale())));
        text.remove_prefix(decoded->length);
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const auto decoded = decode_utf8(text);
        if (!decoded || !is_white(decoded->code)) break;
        text.remove_prefix(decoded->length);
    }
    while (!text.empty()) {
        // Back up to the start of the last sequence.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80 &&
               text.size() - start < 4)
            --start;
        const auto decoded = decode_utf8(text.substr(start));
        if (!decoded || decoded->length != text.size() - start || !is_white(decoded->code)) break;
        text.remove_suffix(decoded->length);
    }
    return text;
}

bool same_identifier(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

int register_fold_upper(sqlite3* db) {
    return sqlite3_create_function_v2(db, "fold_upper", 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      fold_upper_sql, nullptr, nullptr, nullptr);
}

}  // namespace wyr::log
