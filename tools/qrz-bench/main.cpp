// The targets: 100,000 records read and collected in well under a second with memory of a few
// times the logbook's size, and the whole download's answer to the page below the bridge's
// 32 MiB bound on what may wait behind a frame being written.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wyr/wire/qrz_logbook.hpp"

namespace {

constexpr int kRecords = 100'000;
constexpr int kPerPage = 250;
constexpr std::size_t kBridgeQueueBytes = 32u * 1024 * 1024;

std::string field(const std::string& name, const std::string& value) {
    return "<" + name + ":" + std::to_string(value.size()) + ">" + value;
}

// A record as QRZ's FETCH writes one: some forty fields.
std::string qrz_record(int i) {
    const std::string call = "K" + std::to_string(i % 10) + "Q" + std::string(1, char('A' + i % 26)) +
                             std::string(1, char('A' + (i / 26) % 26));
    std::string r;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"app_qrzlog_logid", std::to_string(100000000 + i)}, {"app_qrzlog_status", "N"}, {"band", "20m"},
             {"band_rx", "20m"}, {"call", call}, {"cont", "NA"}, {"country", "United States"}, {"cqz", "5"},
             {"distance", "5432"}, {"dxcc", "291"}, {"email", "someone@example.com"}, {"eqsl_qsl_rcvd", "N"},
             {"eqsl_qsl_sent", "N"}, {"freq", "14.074500"}, {"freq_rx", "14.074500"}, {"gridsquare", "FN42aa"},
             {"ituz", "8"}, {"lat", "N042 00.000"}, {"lon", "W071 00.000"}, {"lotw_qsl_rcvd", "N"},
             {"lotw_qsl_sent", "N"}, {"mode", "FT8"}, {"my_city", "London"}, {"my_country", "England"},
             {"my_cq_zone", "14"}, {"my_gridsquare", "IO91wm"}, {"my_itu_zone", "27"}, {"my_lat", "N051 30.000"},
             {"my_lon", "W000 10.000"}, {"my_name", "Operator Name"}, {"name", "Station Holder"},
             {"qsl_rcvd", "N"}, {"qsl_sent", "N"}, {"qso_date", "20240506"}, {"qso_date_off", "20240506"},
             {"qth", "Boston, MA"}, {"rst_rcvd", "-12"}, {"rst_sent", "-10"}, {"station_callsign", "G4XYZ"},
             {"time_off", "120115"}, {"time_on", "120000"}}) {
        r += field(name, value);
    }
    return r + "<eor>\n";
}

// The FETCH answers of the whole logbook, page after page.
const std::vector<std::string>& pages() {
    static const std::vector<std::string> answers = [] {
        std::vector<std::string> out;
        for (int first = 0; first < kRecords; first += kPerPage) {
            std::string answer = "RESULT=OK&COUNT=250&ADIF=<adif_ver:5>3.1.0<eoh>\n";
            for (int i = first; i < first + kPerPage; ++i) answer += qrz_record(i);
            out.push_back(std::move(answer));
        }
        return out;
    }();
    return answers;
}

double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// parse_qrz_kv of one answer that holds all 100,000 records.
void BM_ParseKvOneAnswer100k(benchmark::State& state) {
    std::string answer = "RESULT=OK&COUNT=100000&ADIF=<eoh>";
    for (int i = 0; i < kRecords; ++i) answer += qrz_record(i);
    std::size_t adif = 0;
    for (auto _ : state) adif = wyr::wire::parse_qrz_kv(answer).at("ADIF").size();
    state.counters["answer_MiB"] = static_cast<double>(answer.size()) / (1024.0 * 1024.0);
    state.counters["adif_MiB"] = static_cast<double>(adif) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_ParseKvOneAnswer100k)->Unit(benchmark::kMillisecond);

// The collector alone over the 400 pages' records.
void BM_Collector100k(benchmark::State& state) {
    std::vector<std::string> records;
    for (const std::string& page : pages()) records.push_back(wyr::wire::parse_qrz_fetch_page(page).value());
    std::uint64_t count = 0;
    for (auto _ : state) {
        wyr::wire::FetchCollector collector;
        for (const std::string& page : records) wyr::wire::collect_fetch_page(collector, page);
        count = collector.count();
    }
    if (count != kRecords) state.SkipWithError("records lost");
    state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_Collector100k)->Unit(benchmark::kMillisecond);

// What the download does with every page: read it, keep the fields the program reads, collect;
// then the answer as the bridge sends it.
void BM_Download100k(benchmark::State& state) {
    std::size_t text = 0;
    std::size_t frame = 0;
    for (auto _ : state) {
        wyr::wire::FetchCollector collector;
        for (const std::string& page : pages()) {
            const auto records = wyr::wire::parse_qrz_fetch_page(page);
            wyr::wire::collect_fetch_page(collector, wyr::wire::slim_qrz_records(records.value()));
        }
        if (collector.count() != kRecords) state.SkipWithError("records lost");
        text = collector.text.size();
        frame = nlohmann::json{{"id", 1}, {"ok", collector.text}}.dump().size();
    }
    std::size_t whole = 0;
    for (const std::string& page : pages()) whole += wyr::wire::parse_qrz_fetch_page(page).value().size();
    state.counters["records_MiB_as_sent"] = static_cast<double>(whole) / (1024.0 * 1024.0);
    state.counters["records_MiB_kept"] = static_cast<double>(text) / (1024.0 * 1024.0);
    state.counters["answer_frame_MiB"] = static_cast<double>(frame) / (1024.0 * 1024.0);
    state.counters["fits_bridge"] = frame < kBridgeQueueBytes ? 1 : 0;
    state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_Download100k)->Unit(benchmark::kMillisecond);

}  // namespace
