// Checks on any text in "wyrlog.json" that reading it never crashes, and that a record it reads
// is written back as a text that reads as the same record.
#include <cstdlib>
#include <string_view>

#include "wyrlog_file.hpp"

using namespace wyr::logbook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = read_wyrlog_file(text);
    if (!read.ok()) return 0;
    const auto again = read_wyrlog_file(write_wyrlog_file(read.value(), read.value().key));
    if (!again.ok() || !(again.value() == read.value())) std::abort();
    return 0;
}
