// Checks on any answer of the QRZ Logbook or XML service that the readers never crash, that a
// downloaded page keeps the collector's count equal to its records, that the highest log id
// never falls, and that a callsign record always writes every key.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "wyr/wire/qrz_logbook.hpp"
#include "wyr/wire/qrz_xml.hpp"

using namespace wyr::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string first = input.ConsumeRandomLengthString(64 * 1024);
    const std::string second = input.ConsumeRemainingBytesAsString();

    (void)parse_qrz_count(first);
    (void)parse_qrz_insert(first);
    (void)parse_qrz_fetch_adif(first);
    (void)max_qrz_logid(first);
    (void)slim_qrz_records(first);

    FetchCollector collector;
    for (const std::string* answer : {&first, &second}) {
        const auto page = parse_qrz_fetch_page(*answer);
        if (!page.ok()) continue;
        const std::uint64_t before_count = collector.count();
        const std::uint64_t before_max = collector.max_logid;
        const std::size_t added = collect_fetch_page(collector, page.value());
        if (collector.count() != before_count + added || collector.max_logid < before_max) std::abort();
    }

    const QrzXmlAnswer answer = parse_qrz_xml(first, "K1AB");
    if (const auto* found = std::get_if<qrz_xml::Found>(&answer)) {
        if (to_json(found->record).size() != 8) std::abort();
    }
    return 0;
}
