// Feeds the log tail, the text attachment's cut and the file-name rule arbitrary bytes, with
// line and byte budgets taken from the input. Checks the promises the support desk relies on:
// the tail stays within both budgets and is the end of the text, the cut keeps at most its
// limit after the marker, and a cleaned name holds only its 60 plain characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wyr/remote/support_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wyr::remote;
    if (size < 2) return 0;
    const std::size_t max_lines = data[0] % 16;
    const std::size_t max_bytes = data[1] * 4u;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    // Each kept line costs its bytes plus one; an empty tail may be one empty line or none.
    const std::string tail = tail_text(text, max_lines, max_bytes);
    if (!tail.empty()) {
        std::size_t lines = 1;
        for (const char c : tail) lines += c == '\n';
        if (lines > max_lines || tail.size() + 1 > max_bytes) std::abort();
        // Without carriage returns to drop, the tail is the text's end.
        const bool plain = text.find("\r\n") == std::string_view::npos;
        if (plain && !text.ends_with(tail) && !text.ends_with(tail + "\n")) std::abort();
    }

    const std::string name = clean_file_name(text);
    if (name.size() > 60) std::abort();
    for (const char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_';
        if (!plain) std::abort();
    }

    const std::string cut = upload_text_tail(text);
    if (cut.size() > kUploadTextMaxBytes + kOlderLinesCut.size() + 1) std::abort();
    return 0;
}
