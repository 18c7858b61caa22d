#include "wyr/redact.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "wyr/utf8.hpp"

namespace wyr {
namespace {

// Longer keywords stand before their prefixes: the first one that applies
// at a position wins.
constexpr std::array<std::string_view, 19> kKeywords = {
    "decoder_secret", "secret",      "token",   "password",   "passwd",
    "passphrase",     "api_key",     "api-key", "apikey",     "session_key",
    "private_key",    "pairing_key", "pairing", "claim_code", "claim-code",
    "authorization",  "ssid",        "wifi",    "wi-fi",
};

constexpr std::string_view kBearer = "bearer ";

bool is_quote(char c) {
    return c == '"' || c == '\'';
}
bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The character at pos; a byte that does not start a well-formed sequence counts as a
// character of its own.
Utf8Char utf8_char_at(std::string_view s, std::size_t pos) {
    return decode_utf8(s.substr(pos)).value_or(Utf8Char{0xFFFD, 1});
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_value_stop(char32_t c) {
    switch (c) {
        case '"':
        case '\'':
        case ')':
        case ',':
        case ';':
        case ']':
        case '}':
            return true;
        default:
            return is_unicode_white_space(c);
    }
}

bool is_word_delimiter(char32_t c) {
    switch (c) {
        case '"':
        case '\'':
        case '(':
        case ')':
        case ',':
        case ';':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
            return true;
        default:
            return is_unicode_white_space(c);
    }
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool word_start(std::string_view line, std::size_t m) {
    return m == 0 || !is_ascii_alnum(static_cast<unsigned char>(line[m - 1]));
}

// A backslash before a quote is the quote of JSON held in a JSON string:
// it ends values and words like the quote, and is never removed with them.
bool is_escaped_quote(std::string_view line, std::size_t pos) {
    return line[pos] == '\\' && pos + 1 < line.size() && is_quote(line[pos + 1]);
}

// End of the run of characters from pos that are not value stop characters.
std::size_t value_end(std::string_view line, std::size_t pos) {
    while (pos < line.size() && !is_escaped_quote(line, pos)) {
        const Utf8Char c = utf8_char_at(line, pos);
        if (is_value_stop(c.code)) break;
        pos += c.length;
    }
    return pos;
}

std::size_t skip_spaces(std::string_view line, std::size_t pos) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    return pos;
}

// A value opened by a quote (or an escaped quote, as in JSON inside a JSON
// string): its text lies between the opening and the closing quote.
struct QuotedValue {
    std::size_t begin;
    std::size_t end;
};

std::optional<QuotedValue> quoted_value(std::string_view line, std::size_t q) {
    if (q < line.size() && is_quote(line[q])) {
        const char quote = line[q];
        std::size_t pos = q + 1;
        // A backslash escapes the next character, so \" does not close "...".
        while (pos < line.size() && line[pos] != quote) pos += line[pos] == '\\' ? 2 : 1;
        return QuotedValue{q + 1, std::min(pos, line.size())};
    }
    if (q < line.size() && is_escaped_quote(line, q)) {
        const char closing[] = {'\\', line[q + 1]};
        const std::size_t close = line.find(std::string_view(closing, 2), q + 2);
        return QuotedValue{q + 2, close == std::string_view::npos ? line.size() : close};
    }
    return std::nullopt;
}

bool only_spaces_and_quotes(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || is_quote(c); });
}

// Pass 1 at one keyword occurrence: the end of the consumed input after
// appending the redacted part to out, or none when the keyword does not
// apply here.
std::optional<std::size_t> redact_keyword_value(std::string_view line, std::string_view lower, std::size_t m,
                                                std::size_t keyword_length, std::string& out) {
    std::size_t p = m + keyword_length;
    if (p < line.size() && is_quote(line[p])) {
        p += 1;
    } else if (p < line.size() && is_escaped_quote(line, p)) {
        p += 2;
    }
    p = skip_spaces(line, p);
    if (p >= line.size() || (line[p] != ':' && line[p] != '=')) return std::nullopt;
    std::size_t q = skip_spaces(line, p + 1);

    if (const auto quoted = quoted_value(line, q)) {
        // The whole quoted text is the value, spaces and other quotes included.
        const std::string_view value = lower.substr(quoted->begin, quoted->end - quoted->begin);
        if (only_spaces_and_quotes(value)) return std::nullopt;
        std::size_t token = quoted->begin;
        if (value.starts_with(kBearer)) token += kBearer.size();
        const std::string_view rest = lower.substr(token, quoted->end - token);
        if (rest.empty()) return std::nullopt;
        if (rest == kRemoved) {
            out.append(line.substr(m, quoted->end - m));
            return quoted->end;
        }
        out.append(line.substr(m, token - m));
        out.append(kRemoved);
        return quoted->end;
    }

    // An unquoted value runs to the first stop character.
    if (q >= line.size()) return std::nullopt;
    if (lower.substr(q).starts_with(kRemoved)) {
        out.append(line.substr(m, q + kRemoved.size() - m));
        return q + kRemoved.size();
    }
    if (lower.substr(q).starts_with(kBearer)) {
        q += kBearer.size();
        if (lower.substr(q).starts_with(kRemoved)) {
            out.append(line.substr(m, q + kRemoved.size() - m));
            return q + kRemoved.size();
        }
    }
    const std::size_t end = value_end(line, q);
    if (end == q) return std::nullopt;
    out.append(line.substr(m, q - m));
    out.append(kRemoved);
    return end;
}

// Pass 1: keyword values and bearer tokens.
std::string redact_values(std::string_view line) {
    const std::string lower = ascii_lower(line);
    const std::string_view lower_view = lower;
    std::string out;
    out.reserve(line.size());
    std::size_t m = 0;
    while (m < line.size()) {
        std::optional<std::size_t> next;
        if (word_start(line, m)) {
            for (std::string_view keyword : kKeywords) {
                if (!lower_view.substr(m).starts_with(keyword)) continue;
                next = redact_keyword_value(line, lower_view, m, keyword.size(), out);
                if (next) break;
            }
            if (!next && lower_view.substr(m).starts_with(kBearer)) {
                const std::size_t token = m + kBearer.size();
                if (lower_view.substr(token).starts_with(kRemoved)) {
                    out.append(line.substr(m, kBearer.size() + kRemoved.size()));
                    next = token + kRemoved.size();
                } else if (const std::size_t end = value_end(line, token); end > token) {
                    out.append(line.substr(m, kBearer.size()));
                    out.append(kRemoved);
                    next = end;
                }
            }
        }
        if (next) {
            m = *next;
        } else {
            const std::size_t length = utf8_char_at(line, m).length;
            out.append(line.substr(m, length));
            m += length;
        }
    }
    return out;
}

bool is_key_char(char c) {
    return is_ascii_alnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '=' || c == '_';
}

bool word_is_secret(std::string_view word) {
    const std::size_t at = word.find('@');
    if (at != std::string_view::npos && at > 0) {
        const std::string_view domain = word.substr(at + 1);
        if (!domain.empty() && domain.find('.') != std::string_view::npos && domain[0] != '.') {
            return true;
        }
    }
    if (word.size() >= 32 && std::all_of(word.begin(), word.end(), is_key_char)) return true;
    return word.starts_with("eyJ") && std::count(word.begin(), word.end(), '.') >= 2;
}

// Pass 2: whole words shaped like e-mail addresses, keys or signed tokens.
std::string redact_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t word_begin = 0;
    auto flush_word = [&](std::size_t end) {
        const std::string_view word = text.substr(word_begin, end - word_begin);
        out.append(word_is_secret(word) ? kRemoved : word);
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Char c = utf8_char_at(text, pos);
        if (is_word_delimiter(c.code) || is_escaped_quote(text, pos)) {
            flush_word(pos);
            out.append(text.substr(pos, c.length));
            word_begin = pos + c.length;
        }
        pos += c.length;
    }
    flush_word(text.size());
    return out;
}

void replace_all(std::string& text, std::string_view secret) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, from)) {
        out.append(text, from, at - from);
        out.append(kRemoved);
        from = at + secret.size();
    }
    if (from == 0) return;
    out.append(text, from);
    text = std::move(out);
}

struct SecretRegistry {
    std::mutex mutex;
    // Replaced whole on every change, so that snapshots stay valid.
    std::shared_ptr<const std::vector<std::string>> secrets =  // guarded by mutex
        std::make_shared<const std::vector<std::string>>();
};

SecretRegistry& secret_registry() {
    // Never destroyed: threads may still log while the process exits.
    static auto* registry = new SecretRegistry;
    return *registry;
}

}  // namespace

std::string redact_line(std::string_view line) {
    return redact_words(redact_values(line));
}

std::string redact_text(std::string_view text, std::span<const std::string> known_secrets) {
    std::string work(text);
    for (const std::string& secret : known_secrets) {
        if (secret.size() >= kMinKnownSecretBytes) replace_all(work, secret);
    }
    if (!is_valid_utf8(work)) work = to_valid_utf8(work);
    // Carriage returns before a line feed belong to the line break, and
    // trailing empty lines are dropped: the result then never ends in a line
    // break, so that redacting it again gives the same text.
    std::vector<std::string_view> lines;
    const std::string_view view = work;
    std::size_t begin = 0;
    while (begin < view.size()) {
        const std::size_t feed = view.find('\n', begin);
        if (feed == std::string_view::npos) {
            lines.push_back(view.substr(begin));
            break;
        }
        std::size_t end = feed;
        while (end > begin && view[end - 1] == '\r') --end;
        lines.push_back(view.substr(begin, end - begin));
        begin = feed + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();

    std::string out;
    out.reserve(work.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out.append(redact_line(lines[i]));
    }
    return out;
}

void register_known_secret(std::string_view secret) {
    if (secret.size() < kMinKnownSecretBytes) return;
    SecretRegistry& registry = secret_registry();
    std::lock_guard lock(registry.mutex);
    const auto& current = *registry.secrets;
    if (std::find(current.begin(), current.end(), secret) != current.end()) return;
    auto updated = std::make_shared<std::vector<std::string>>(current);
    const auto longer = [](const std::string& a, const std::string& b) { return a.size() > b.size(); };
    std::string entry(secret);
    updated->insert(std::upper_bound(updated->begin(), updated->end(), entry, longer), std::move(entry));
    registry.secrets = std::move(updated);
}

std::shared_ptr<const std::vector<std::string>> known_secrets() {
    SecretRegistry& registry = secret_registry();
    std::lock_guard lock(registry.mutex);
    return registry.secrets;
}

}  // namespace wyr
