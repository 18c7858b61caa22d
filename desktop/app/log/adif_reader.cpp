#include "adif_reader.hpp"

#include <cstring>
#include <optional>

namespace wyr::log {
namespace {

bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A tag "<name>" or "<name:length[:type]>" starting at text[at] == '<'.
struct Tag {
    std::string_view name;
    std::optional<std::size_t> length;  // none for a tag without a value (EOR, EOH)
    std::size_t end;                    // just after '>'
};

enum class TagScan { tag, not_a_tag, cut_off };

// Scans one tag. On not_a_tag, `resume` is where the next '<' may be looked for: the scanned
// characters can hold no '<', so every byte is scanned once however many tags are broken.
TagScan scan_tag(std::string_view text, std::size_t at, Tag& tag, std::size_t& resume) {
    std::size_t i = at + 1;
    const std::size_t n = text.size();
    while (i < n && is_name_char(text[i])) ++i;
    if (i == n) return TagScan::cut_off;
    resume = i;
    if (i == at + 1) return TagScan::not_a_tag;
    tag.name = text.substr(at + 1, i - at - 1);
    if (text[i] == '>') {
        tag.length.reset();
        tag.end = i + 1;
        return TagScan::tag;
    }
    if (text[i] != ':') return TagScan::not_a_tag;
    std::size_t j = ++i;
    std::size_t length = 0;
    bool too_long = false;
    while (j < n && is_digit(text[j])) {
        // A length past any text's size is kept at a bound: the value then runs to the end.
        if (length > (static_cast<std::size_t>(1) << 48))
            too_long = true;
        else
            length = length * 10 + static_cast<std::size_t>(text[j] - '0');
        ++j;
    }
    if (j == n) return TagScan::cut_off;
    resume = j;
    if (j == i) return TagScan::not_a_tag;
    if (text[j] == ':') {
        ++j;
        while (j < n && is_letter(text[j])) ++j;
        if (j == n) return TagScan::cut_off;
        resume = j;
    }
    if (text[j] != '>') return TagScan::not_a_tag;
    tag.length = too_long ? SIZE_MAX : length;
    tag.end = j + 1;
    return TagScan::tag;
}

// The end of `count` characters of UTF-8 text from `start`, or past the text's end (n + 1)
// when it holds fewer, or when more text could still add to the last character.
std::size_t end_of_characters(std::string_view text, std::size_t start, std::size_t count, bool at_end) {
    std::size_t i = start;
    const std::size_t n = text.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (i >= n) return n + 1;
        ++i;
        while (i < n && is_continuation(text[i])) ++i;
    }
    return i == n && !at_end ? n + 1 : i;
}

// Where a value of `length` starting at `start` ends, bytes first (see read_adif_records);
// past the text's end (n + 1) when the text is too short to tell.
std::size_t value_end(std::string_view text, std::size_t start, std::size_t length, bool at_end) {
    const std::size_t n = text.size();
    if (length > n - start) return n + 1;
    const std::size_t bytes_end = start + length;
    // What follows the value decides how its length counts.
    if (bytes_end == n) return at_end ? bytes_end : n + 1;
    const char next = text[bytes_end];
    if (!is_continuation(next) && (next == '<' || is_white(next))) return bytes_end;
    return end_of_characters(text, start, length, at_end);
}

// Finds "<" case-insensitively followed by `word` and ">"; npos when absent.
std::size_t find_bare_tag(std::string_view text, std::string_view word, std::size_t from = 0) {
    for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (text.size() - at < word.size() + 2) return std::string_view::npos;
        if (lower(text.substr(at + 1, word.size())) == word && text[at + 1 + word.size()] == '>') return at;
    }
    return std::string_view::npos;
}

}  // namespace

std::size_t adif_body_start(std::string_view text) {
    if (text.empty() || text.front() == '<') return 0;
    const std::size_t eoh = find_bare_tag(text, "eoh");
    return eoh == std::string_view::npos ? 0 : eoh + 5;
}

AdifRecords read_adif_records(std::string_view text, std::size_t limit, bool at_end) {
    AdifRecords out;
    AdifFields current;
    std::size_t pos = 0;
    const std::size_t n = text.size();
    // A record ends at its <EOR>; one without fields (a stray <EOR>) is no record.
    const auto finish = [&](std::size_t end) {
        if (!current.empty()) out.records.push_back(std::move(current));
        current.clear();
        out.consumed = end;
    };
    while (out.records.size() < limit) {
        const std::size_t at = text.find('<', pos);
        if (at == std::string_view::npos) break;
        Tag tag;
        std::size_t resume = at + 1;
        const TagScan scan = scan_tag(text, at, tag, resume);
        if (scan == TagScan::cut_off) {
            if (!at_end) return out;
            break;
        }
        if (scan == TagScan::not_a_tag) {
            pos = resume;
            continue;
        }
        if (!tag.length) {
            if (lower(tag.name) == "eor") finish(tag.end);
            pos = tag.end;
            continue;
        }
        const std::size_t end = value_end(text, tag.end, *tag.length, at_end);
        if (end > n && !at_end) return out;
        const std::size_t stop = end > n ? n : end;
        current.push_back({lower(tag.name), std::string(text.substr(tag.end, stop - tag.end))});
        pos = stop;
    }
    if (out.records.size() < limit && at_end) {
        if (!current.empty()) out.records.push_back(std::move(current));
        out.consumed = n;
    }
    return out;
}

}  // namespace wyr::log
