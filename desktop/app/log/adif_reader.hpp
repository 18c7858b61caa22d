#pragma once
// Reading ADIF text into records of named fields, in one pass over the text: a file written by
// any program, its lengths counting UTF-8 bytes as ADIF says, or characters as some programs
// count them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wyr::log {

struct AdifField {
    std::string name;  // in lower case when read
    std::string value;
};
using AdifFields = std::vector<AdifField>;

// Where the records begin: after the header's "<EOH>" (any case), or at 0 when the text has no
// header (it starts with "<", or holds no "<EOH>").
std::size_t adif_body_start(std::string_view text);

struct AdifRecords {
    std::vector<AdifFields> records;
    // Bytes of the text read: up to the end of the last record returned.
    std::size_t consumed = 0;
};

// At most `limit` records from the start of `text`, each ended by "<EOR>". A record still open
// where the text ends is left for the next call with more text, unless `at_end`: then it is
// a record too when it holds a field. A length whose count of bytes ends inside a UTF-8
// sequence, or is followed by something other than "<", white space or the end, is read as a
// count of characters instead.
AdifRecords read_adif_records(std::string_view text, std::size_t limit, bool at_end);

}  // namespace wyr::log
