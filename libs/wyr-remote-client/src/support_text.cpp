#include "wyr/remote/support_text.hpp"

#include <vector>

namespace wyr::remote {

std::string tail_text(std::string_view text, std::size_t max_lines, std::size_t max_bytes) {
    if (text.empty()) return {};
    // The line feed that ends the last line starts no empty line after it.
    const bool last_line_ended = text.back() == '\n';
    if (last_line_ended) text.remove_suffix(1);
    std::vector<std::string_view> taken;
    std::size_t total = 0;
    // From the end backwards: older lines past the budget are never looked at.
    std::size_t end = text.size();
    while (taken.size() < max_lines) {
        const std::size_t feed = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        const std::size_t begin = feed == std::string_view::npos ? 0 : feed + 1;
        std::string_view line = text.substr(begin, end - begin);
        // Only a carriage return before a line feed belongs to the line break.
        const bool ended = end < text.size() || last_line_ended;
        if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        total += line.size() + 1;
        if (total > max_bytes) break;
        taken.push_back(line);
        if (feed == std::string_view::npos) break;
        end = feed;
    }
    std::string out;
    for (auto line = taken.rbegin(); line != taken.rend(); ++line) {
        if (line != taken.rbegin()) out += '\n';
        out += *line;
    }
    return out;
}

std::string upload_text_tail(std::string_view text) {
    if (text.size() <= kUploadTextMaxBytes) return std::string(text);
    std::size_t cut = text.size() - kUploadTextMaxBytes;
    // A UTF-8 continuation byte belongs to the character before it.
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    std::string out(kOlderLinesCut);
    out += '\n';
    out += text.substr(cut);
    return out;
}

std::string clean_file_name(std::string_view name) {
    constexpr std::size_t kMaxChars = 60;
    std::string out;
    for (const char c : name) {
        if (out.size() == kMaxChars) break;
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        if (kept) out += c;
    }
    return out;
}

}  // namespace wyr::remote
