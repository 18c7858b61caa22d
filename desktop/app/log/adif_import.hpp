#pragma once
// Loading an ADIF file into the log, in bounded batches so that a file of any size goes in
// with progress and no answer grows large: each record is judged alone (a bad one is listed
// with its reason and the rest go in), and a contact counts as present when the log holds the
// same call and band at the same second, the resolution ADIF carries.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "adif_reader.hpp"
#include "log_queries.hpp"
#include "qso_record.hpp"
#include "sqlite_db.hpp"
#include "wyr/result.hpp"

namespace wyr::log {

// A record as a contact of the log, or the reason it cannot be one. `unkept` names, in upper
// case, the record's fields that the log's record has no place for.
struct JudgedAdifRecord {
    std::optional<QsoDto> qso;
    std::string reason;
    std::vector<std::string> unkept;
};

// STATION_CALLSIGN and MY_GRIDSQUARE come from the record; the station's own call and grid
// stand in only where the record has none.
JudgedAdifRecord contact_from_adif(const AdifFields& fields, std::string_view my_call,
                                   std::string_view my_grid);

struct AdifBatchRequest {
    std::string path;
    // Where the batch starts in the file: 0, or the `next` of the batch before.
    std::uint64_t offset = 0;
    // The number of records read by the batches before, for numbering bad records.
    std::int64_t first_index = 0;
    // Counts the new contacts without adding them (the question before an import).
    bool dry_run = false;
    std::string my_call;
    std::string my_grid;
};

struct BadAdifRecord {
    std::int64_t index = 0;  // the record's place in the file, from 1
    std::string call;
    std::string reason;
};

struct AdifBatch {
    std::uint64_t next = 0;
    std::uint64_t size = 0;
    std::int64_t records = 0;
    // Contacts the log lacks; a dry run counts a contact repeated within one batch once.
    std::int64_t fresh = 0;
    std::int64_t added = 0;
    std::int64_t bad_count = 0;
    // The first of the batch's bad records.
    std::vector<BadAdifRecord> bad;
    std::map<std::string, std::int64_t> unkept;
    // The added contacts as the worked lists take them.
    std::vector<WorkedEntry> worked;
};

inline constexpr std::size_t kAdifBatchRecords = 5000;
inline constexpr std::size_t kAdifBadListed = 50;

// Reads and judges up to kAdifBatchRecords records of the file from the request's offset and,
// unless a dry run, adds the new ones in one transaction. Failure: the file's or SQLite's
// text; a failed batch adds nothing.
Result<AdifBatch> import_adif_batch(Database& db, const AdifBatchRequest& request);

}  // namespace wyr::log
