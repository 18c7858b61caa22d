/*
 * Fields keep the caller's order and empty values are skipped, so a record without values is just
 * "<EOR>".
 */
#include "contest_adif.hpp"

#include "adif.hpp"

namespace wyr::log {

std::string contest_adif_record(const AdifFields& fields) {
    std::string record;
    for (const auto& [name, value] : fields) {
        if (value.empty()) continue;
        record += adif_field(name, value);
        record += ' ';
    }
    return record + "<EOR>";
}

}  // namespace wyr::log
