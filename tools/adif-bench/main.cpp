// Developer benchmark of ADIF loading: a generated file of N records (default 1,000,000;
// non-ASCII comments, every tenth record's lengths counted in characters as some programs
// write them) is counted and then loaded into an empty log in the page's batches, in a
// throw-away folder; then the reader alone over broken tags, which must take linear time.
//
//   adif-bench [RECORDS]
//
// The targets: the whole file goes in (every record added, none refused), peak memory stays
// far below the file's size times a few, and the broken-tag times grow with the text's length.
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "adif.hpp"
#include "adif_import.hpp"
#include "adif_reader.hpp"
#include "qso_database.hpp"

namespace fs = std::filesystem;
using namespace wyr;
using namespace wyr::log;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kStart = 1'420'070'400'000;  // 2015-01-01

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

QsoDto synthetic(std::int64_t i) {
    QsoDto q;
    q.call = fmt::format("{}{}{}{}", "KWNADFGO"[i % 8], i % 10, static_cast<char>('A' + i / 10 % 26),
                         static_cast<char>('A' + i / 260 % 26));
    q.grid = "JO62";
    q.band = i % 2 ? "20m" : "40m";
    q.mode = i % 4 == 0 ? "FT4" : "FT8";
    q.freq_hz = i % 2 ? 14'074'000 : 7'074'000;
    q.time_ms = kStart + i * 15'000 + 123;
    q.rst_sent = "-10";
    q.rst_rcvd = "+02";
    q.comment = "Grüße aus Köln";
    q.my_call = "DL1ABC";
    q.my_grid = "JO62";
    return q;
}

// The record with its comment's length counted in characters.
std::string character_counted(std::string record) {
    const std::string bytes = "<COMMENT:17>";
    if (const auto at = record.find(bytes); at != std::string::npos)
        record.replace(at, bytes.size(), "<COMMENT:14>");
    return record;
}

void write_file(const fs::path& path, std::int64_t records) {
    std::ofstream out(path, std::ios::binary);
    out << kAdifHeader;
    for (std::int64_t i = 0; i < records; ++i) {
        const std::string record = adif_record(synthetic(i));
        out << (i % 10 == 9 ? character_counted(record) : record) << '\n';
    }
}

struct Totals {
    std::int64_t records = 0;
    std::int64_t fresh = 0;
    std::int64_t added = 0;
    std::int64_t bad = 0;
    int batches = 0;
};

Totals load(Database& db, const fs::path& path, bool dry_run) {
    Totals totals;
    AdifBatchRequest request{path.string(), 0, 0, dry_run, "DL1ABC", "JO62"};
    for (;;) {
        const auto batch = import_adif_batch(db, request);
        if (!batch.ok()) {
            fmt::print(stderr, "batch at {} failed: {}\n", request.offset, batch.error().text);
            std::exit(1);
        }
        const AdifBatch& b = batch.value();
        totals.records += b.records;
        totals.fresh += b.fresh;
        totals.added += b.added;
        totals.bad += b.bad_count;
        ++totals.batches;
        if (b.next >= b.size || b.next <= request.offset) return totals;
        request.offset = b.next;
        request.first_index += b.records;
    }
}

void broken_tags(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "<A:1:";
    const auto start = Clock::now();
    const AdifRecords read = read_adif_records(text, kAdifBatchRecords, true);
    fmt::print("  {:>9} bytes of \"<A:1:\": {:8.4f} s ({} records)\n", text.size(), seconds_since(start),
               read.records.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    const fs::path home = fs::temp_directory_path() / fmt::format("adif-bench-{}", ::getpid());
    fs::create_directories(home);
    const fs::path file = home / "large.adi";

    auto start = Clock::now();
    write_file(file, records);
    fmt::print("generated {} records, {:.1f} MiB, in {:.1f} s\n", records,
               static_cast<double>(fs::file_size(file)) / (1 << 20), seconds_since(start));

    Database db = open_qso_log(home / "qso_log.sqlite3").value();
    start = Clock::now();
    const Totals counted = load(db, file, true);
    fmt::print("counted: {} records, {} new, {} refused, {} batches, {:.1f} s\n", counted.records,
               counted.fresh, counted.bad, counted.batches, seconds_since(start));
    start = Clock::now();
    const Totals loaded = load(db, file, false);
    fmt::print("loaded:  {} records, {} added, {} refused, {} batches, {:.1f} s\n", loaded.records,
               loaded.added, loaded.bad, loaded.batches, seconds_since(start));
    start = Clock::now();
    const Totals again = load(db, file, false);
    fmt::print("again:   {} added, {:.1f} s\n", again.added, seconds_since(start));
    fmt::print("peak memory: {:.0f} MiB\n", peak_mib());

    fmt::print("reader over broken tags:\n");
    for (std::size_t bytes : {160u << 10, 640u << 10, 10u << 20}) broken_tags(bytes);
    fs::remove_all(home);
    return loaded.added == records && loaded.bad == 0 && again.added == 0 ? 0 : 1;
}
