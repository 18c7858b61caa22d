#pragma once
// ADIF records of contest contacts, as the page's contest exports and running contest file
// take them: the fields written by the log's one field writer, each followed by a blank.
#include <string>

#include "adif_reader.hpp"

namespace wyr::log {

// "<NAME:{length}>{value} " for each field with a value, in the given order, then "<EOR>".
std::string contest_adif_record(const AdifFields& fields);

}  // namespace wyr::log
