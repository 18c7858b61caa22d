// Checks on any ADIF text that reading it never crashes and reads all of it; that reading it
// in two pieces, as the import's batches do, gives the records of reading it whole; and that
// every record taken as a contact is a valid one that the writer writes and the reader reads
// back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "adif.hpp"
#include "adif_import.hpp"
#include "adif_reader.hpp"
#include "wyr/utf8.hpp"

namespace {

using namespace wyr::log;

void check(bool ok) {
    if (!ok) std::abort();
}

bool fields_equal(const AdifFields& a, const AdifFields& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
    return true;
}

void check_contact(const QsoDto& q) {
    check(!q.call.empty());
    for (const std::string* text :
         {&q.call, &q.grid, &q.band, &q.mode, &q.rst_sent, &q.rst_rcvd, &q.comment, &q.my_call, &q.my_grid}) {
        check(wyr::is_valid_utf8(*text));
    }
    check(q.freq_hz >= 0);
    const AdifRecords again = read_adif_records(adif_record(q), 2, true);
    check(again.records.size() == 1);
    const JudgedAdifRecord reread = contact_from_adif(again.records.front(), "DL1ABC", "JO62");
    check(reread.qso && *reread.qso == q);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const AdifRecords whole = read_adif_records(text, SIZE_MAX, true);
    check(whole.consumed == size);

    // The first byte chooses where the first piece ends.
    const std::size_t cut = size == 0 ? 0 : static_cast<std::size_t>(data[0]) * size / 256;
    const AdifRecords first = read_adif_records(text.substr(0, cut), SIZE_MAX, false);
    check(first.consumed <= cut);
    const AdifRecords rest = read_adif_records(text.substr(first.consumed), SIZE_MAX, true);
    check(first.records.size() + rest.records.size() == whole.records.size());
    for (std::size_t i = 0; i < whole.records.size(); ++i) {
        const AdifFields& piece =
            i < first.records.size() ? first.records[i] : rest.records[i - first.records.size()];
        check(fields_equal(piece, whole.records[i]));
    }

    for (const AdifFields& record : whole.records) {
        const JudgedAdifRecord judged = contact_from_adif(record, "DL1ABC", "JO62");
        check(judged.qso.has_value() != !judged.reason.empty());
        if (judged.qso) check_contact(*judged.qso);
    }
    return 0;
}
