// Checks on any lookup answer that the member record built from it never crashes, and that a
// record has every member of its fixed shape.
#include <cstdlib>
#include <string_view>

#include "wyrlog_lookup.hpp"

using namespace wyr::logbook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Json reply = parse_reply_body(std::string_view(reinterpret_cast<const char*>(data), size));
    const Json record = lookup_record(reply);
    if (record.is_null()) return 0;
    if (!record.is_object() || record.size() != 13 || !record["awards"].is_number_unsigned() ||
        !record["address"].is_array() || !record["call"].is_string())
        std::abort();
    for (const Json& line : record["address"])
        if (!line.is_string()) std::abort();
    return 0;
}
