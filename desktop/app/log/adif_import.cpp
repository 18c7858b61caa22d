/*
 * Turns one stretch of an ADIF file into contacts of the log. A call opens the file anew, reads
 * from the request's offset, cuts out complete records, judges them one by one and looks them up
 * in the log by call, band and second. New contacts are inserted under one transaction that
 * commits after the last record, or only counted in a dry run. No position is kept between calls:
 * the caller starts at offset 0 and passes the returned next offset back until it reaches the
 * file's size. A record that cannot be a contact is tallied and does not stop the rest.
 */
#include "adif_import.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <set>
#include <tuple>

#include "duplicates.hpp"
#include "text_case.hpp"
#include "utc_date.hpp"
#include "wyr/utf8.hpp"

namespace wyr::log {
namespace {

// The fields the log's record takes (SUBMODE only where it names the mode, TIME_OFF and
// QSO_DATE_OFF only where they make a time).
constexpr std::array<std::string_view, 12> kKeptFields = {
    "call",     "qso_date",   "time_on",          "band",          "freq",   "mode", "rst_sent",
    "rst_rcvd", "gridsquare", "station_callsign", "my_gridsquare", "comment"};

// Both edges belong to the band, in MHz.
struct Band {
    std::string_view name;
    double from_mhz;
    double to_mhz;
};
constexpr std::array<Band, 11> kBands = {{{"160m", 1.8, 2},
                                          {"80m", 3.5, 4},
                                          {"60m", 5.25, 5.45},
                                          {"40m", 7, 7.3},
                                          {"30m", 10.1, 10.15},
                                          {"20m", 14, 14.35},
                                          {"17m", 18.068, 18.168},
                                          {"15m", 21, 21.45},
                                          {"12m", 24.89, 24.99},
                                          {"10m", 28, 29.7},
                                          {"6m", 50, 54}}};

// Beyond every amateur allocation ADIF names; a larger number is no frequency.
constexpr double kHighestMhz = 1'000'000;

// The bands do not overlap, so the first match is the only one: 14.074 gives "20m", and 13.9 lies
// in none and gives an empty name.
std::string band_of_mhz(double mhz) {
    for (const Band& band : kBands)
        if (mhz >= band.from_mhz && mhz <= band.to_mhz) return std::string(band.name);
    return {};
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers check the digits first and pass at most four, so the value fits an int. Leading zeros
// are plain decimal: "08" is 8.
int number_of(std::string_view digits) {
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// A decimal number of MHz ("14.074", "7", ".5"); none for anything else.
std::optional<double> mhz_of(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
    // from_chars alone would also take "-7", "1e3" or "inf"; allowing only digits around one point
    // keeps these out.
    if (!(whole.empty() || all_digits(whole)) || !(fraction.empty() || all_digits(fraction)))
        return std::nullopt;
    // A lone "." passes the digit check with both parts empty, so it is refused here.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (whole.size() > 9) return std::nullopt;
    double mhz = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mhz);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(mhz)) return std::nullopt;
    return mhz;
}

// The mode as the log names it: ADIF's MFSK and SSB carry the log's mode in SUBMODE.
std::string log_mode(const std::string& mode, const std::string& submode, bool& submode_used) {
    // MFSK takes its submode whatever it is, SSB only a sideband. SSB with another submode stays
    // SSB, and that submode is then reported as unkept.
    submode_used =
        !submode.empty() && (mode == "MFSK" || (mode == "SSB" && (submode == "USB" || submode == "LSB")));
    if (submode_used) return submode;
    // A record without a mode is taken as FT8.
    return mode.empty() ? "FT8" : mode;
}

// The names are in lower case, as the reader delivers them, so lookups must use lower case too.
struct RecordValues {
    std::map<std::string, std::string, std::less<>> by_name;
    // A missing field and an empty one look the same to the caller.
    std::string get(std::string_view name) const {
        const auto found = by_name.find(name);
        return found == by_name.end() ? std::string() : found->second;
    }
};

// Trimmed values by field name; a later field of a name replaces an earlier one.
RecordValues values_of(const AdifFields& fields) {
    RecordValues values;
    for (const AdifField& field : fields)
        values.by_name[field.name] = to_valid_utf8(trim_white_space(field.value));
    return values;
}

// An 8-digit date from 1930 on (ADIF's dates begin then), as its first millisecond.
std::optional<std::int64_t> day_ms(std::string_view date) {
    if (date.size() != 8 || !all_digits(date)) return std::nullopt;
    const UtcDateTime day{
        number_of(date.substr(0, 4)), number_of(date.substr(4, 2)), number_of(date.substr(6, 2)), 0, 0, 0};
    if (day.year < 1930) return std::nullopt;
    return unix_ms_of(day);
}

// A time of day of four or six digits (HHMM or HHMMSS) in milliseconds.
std::optional<std::int64_t> time_of_day_ms(std::string_view time) {
    if ((time.size() != 4 && time.size() != 6) || !all_digits(time)) return std::nullopt;
    const int hours = number_of(time.substr(0, 2));
    const int minutes = number_of(time.substr(2, 2));
    const int seconds = time.size() == 6 ? number_of(time.substr(4, 2)) : 0;
    if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    // "1234" gives (12 * 60 + 34) * 60 = 45240 seconds, that is 45240000 ms.
    return ((hours * 60 + minutes) * 60 + seconds) * std::int64_t{1000};
}

}  // namespace

// The checks run in the order call, date, start time, frequency, and the first that fails gives
// the reason. A refused record leaves `qso` empty, which is how the caller tells the two outcomes
// apart.
JudgedAdifRecord contact_from_adif(const AdifFields& fields, std::string_view my_call,
                                   std::string_view my_grid) {
    JudgedAdifRecord judged;
    const RecordValues v = values_of(fields);
    QsoDto q;
    q.call = upper_case(v.get("call"));
    const auto refuse = [&](std::string reason) {
        judged.reason = std::move(reason);
        return judged;
    };
    if (q.call.empty()) return refuse("it has no CALL");

    const std::string date = v.get("qso_date");
    if (date.empty()) return refuse("it has no QSO_DATE");
    const auto day = day_ms(date);
    if (!day) return refuse(fmt::format("QSO_DATE {} is not a date", date));
    std::string time = v.get("time_on");
    // A missing start time means midnight, while one that is present but malformed refuses the
    // record.
    if (time.empty()) time = "000000";
    const auto on = time_of_day_ms(time);
    if (!on) return refuse(fmt::format("TIME_ON {} is not a time of day", time));
    q.time_ms = *day + *on;

    // The end is kept where it makes a time; without its own date, an end before the start is
    // on the next day.
    const std::string time_off = v.get("time_off");
    const std::string date_off = v.get("qso_date_off");
    // An end that is missing or malformed gives no value and is dropped; unlike the start, it
    // never refuses the record.
    const auto off = time_of_day_ms(time_off);
    const auto off_day = date_off.empty() ? day : day_ms(date_off);
    if (off && off_day) {
        q.time_off_ms = *off_day + *off;
        // A contact from 23:58 to 00:02 without an end date would end before it began, so one day
        // in milliseconds is added. A given end date is taken as it stands.
        if (date_off.empty() && *q.time_off_ms < q.time_ms) *q.time_off_ms += 86'400'000;
    }

    const std::string freq = v.get("freq");
    std::optional<double> mhz;
    if (!freq.empty()) {
        mhz = mhz_of(freq);
        if (!mhz || *mhz > kHighestMhz) return refuse(fmt::format("FREQ {} is not a frequency in MHz", freq));
        // Rounded, not truncated, because the product of a decimal fraction and 1e6 can fall just
        // short of the whole number of Hz.
        q.freq_hz = std::llround(*mhz * 1e6);
    }
    q.band = v.get("band");
    // Lower case matches the names in kBands, and the presence check compares the band as text, so
    // "20M" and "20m" must come out alike.
    for (char& c : q.band)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The band the record names wins, even where the frequency lies in another one.
    if (q.band.empty() && mhz) q.band = band_of_mhz(*mhz);

    bool submode_used = false;
    q.mode = log_mode(upper_case(v.get("mode")), upper_case(v.get("submode")), submode_used);
    q.grid = upper_case(v.get("gridsquare"));
    q.rst_sent = v.get("rst_sent");
    q.rst_rcvd = v.get("rst_rcvd");
    q.comment = v.get("comment");
    q.my_call = upper_case(v.get("station_callsign"));
    if (q.my_call.empty()) q.my_call = std::string(my_call);
    q.my_grid = upper_case(v.get("my_gridsquare"));
    if (q.my_grid.empty()) q.my_grid = std::string(my_grid);

    // Lists the fields whose content is lost. Empty ones lose nothing, and the submode and the end
    // fields count as kept only when they went into the contact.
    for (const auto& [name, value] : v.by_name) {
        if (value.empty()) continue;
        const bool kept = std::find(kKeptFields.begin(), kKeptFields.end(), name) != kKeptFields.end() ||
                          (name == "submode" && submode_used) ||
                          ((name == "time_off" || name == "qso_date_off") && q.time_off_ms);
        if (!kept) judged.unkept.push_back(upper_case(name));
    }
    // Set last, so a filled `qso` means that every check passed.
    judged.qso = std::move(q);
    return judged;
}

namespace {

// The first read is 4 MiB; read_batch doubles it when that holds no complete record.
constexpr std::size_t kFirstChunk = 4u << 20;

// Owns the descriptor and closes it on every way out of read_batch. Copying is barred because two
// owners would close the same descriptor twice.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(int fd) : fd_(fd) {}
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

std::string system_error_text(int error) {
    return std::generic_category().message(error);
}

// Up to `length` bytes of the file from `offset` (fewer at its end).
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    // pread may return fewer bytes than asked or be interrupted by a signal, so it is repeated
    // until the length is reached or the file ends.
    while (got < length) {
        const ssize_t n = ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Result<std::string>::failure(ErrorCode::io, system_error_text(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero filling that was not overwritten.
    bytes.resize(got);
    return bytes;
}

struct ReadBatch {
    std::vector<AdifFields> records;
    std::uint64_t next = 0;
    std::uint64_t size = 0;
};

// The batch's records, reading more of the file while a record is longer than what was read.
Result<ReadBatch> read_batch(const std::string& path, std::uint64_t offset) {
    // With O_NONBLOCK, opening a named pipe does not wait for a writer; the check for a regular
    // file below then refuses it.
    const ReadOnlyFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd() < 0)
        return Result<ReadBatch>::failure(ErrorCode::io, fmt::format("{}: {}", path, system_error_text(errno)));
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        return Result<ReadBatch>::failure(ErrorCode::io, fmt::format("{}: {}", path, system_error_text(errno)));
    if (!S_ISREG(info.st_mode))
        return Result<ReadBatch>::failure(ErrorCode::invalid_argument, fmt::format("{} is not a file", path));
    ReadBatch batch;
    batch.size = static_cast<std::uint64_t>(info.st_size);
    // At or past the end the batch is empty and `next` equals the size, which tells the caller
    // that the file is done.
    if (offset >= batch.size) {
        batch.next = batch.size;
        return batch;
    }
    // Every round reads again from the same offset with twice the length, 4, 8, 16 MiB and so on,
    // until at least one record is complete or the file's end is reached.
    for (std::size_t chunk = kFirstChunk;; chunk *= 2) {
        WYR_TRY(const std::string bytes, read_at(file.fd(), offset, chunk));
        const bool at_end = offset + bytes.size() >= batch.size;
        // Only the start of the file can hold a header; later batches begin just after a record's
        // end.
        const std::size_t start = offset == 0 ? adif_body_start(bytes) : 0;
        AdifRecords read =
            read_adif_records(std::string_view(bytes).substr(start), kAdifBatchRecords, at_end);
        if (!read.records.empty() || at_end) {
            batch.records = std::move(read.records);
            // `consumed` counts from the body's start, so both offsets are added: a header of 60
            // bytes and 940 consumed at offset 0 give 1000. A record cut off by the chunk is not
            // consumed and is read again by the next batch.
            batch.next = offset + start + read.consumed;
            return batch;
        }
    }
}

// The log's contacts at the second of the record's time, with its call and band.
class PresenceCheck {
public:
    static Result<PresenceCheck> prepare(Database& db) {
        // "+call" keeps SQLite off the call index: a busy call has thousands of rows, while
        // the time index finds the few of one second at once.
        WYR_TRY(auto statement,
                db.prepare("SELECT EXISTS(SELECT 1 FROM qso_log WHERE +call = ?1 AND band = ?2 "
                           "AND time_ms >= ?3 AND time_ms < ?3 + 1000)"));
        return PresenceCheck(std::move(statement));
    }
    Result<bool> present(const QsoDto& q) {
        // SQLite takes new bindings only on a statement that has been reset, and this one is
        // reused for every record.
        statement_.reset();
        // Rounds down to the full second for times before 1970 too, where plain division would
        // round towards zero: -1500 gives -2000, not -1000.
        const std::int64_t second_ms = (q.time_ms >= 0 ? q.time_ms / 1000 : (q.time_ms - 999) / 1000) * 1000;
        WYR_TRY(const auto exists,
                statement_.bind(1, q.call).bind(2, q.band).bind(3, second_ms).single_integer());
        return exists != 0;
    }

private:
    explicit PresenceCheck(Statement statement) : statement_(std::move(statement)) {}
    Statement statement_;
};

}  // namespace

Result<AdifBatch> import_adif_batch(Database& db, const AdifBatchRequest& request) {
    WYR_TRY(ReadBatch read, read_batch(request.path, request.offset));
    AdifBatch batch;
    batch.next = read.next;
    batch.size = read.size;
    batch.records = static_cast<std::int64_t>(read.records.size());
    std::optional<Transaction> transaction;
    std::optional<QsoInserter> inserter;
    // A dry run or a batch without records opens no transaction and prepares no insert.
    if (!request.dry_run && !read.records.empty()) {
        WYR_TRY(auto begun, Transaction::begin(db));
        transaction.emplace(std::move(begun));
        WYR_TRY(auto prepared, QsoInserter::prepare(db));
        inserter.emplace(std::move(prepared));
    }
    // The check runs on the same connection as the inserts and so sees rows not yet committed; a
    // contact repeated within the batch is found present the second time.
    WYR_TRY(auto check, PresenceCheck::prepare(db));
    // A dry run adds nothing, so it remembers the contacts it counted as new itself.
    std::set<std::tuple<std::string, std::string, std::int64_t>> counted;
    for (std::size_t i = 0; i < read.records.size(); ++i) {
        JudgedAdifRecord judged = contact_from_adif(read.records[i], request.my_call, request.my_grid);
        if (!judged.qso) {
            ++batch.bad_count;
            // The list stops at kAdifBadListed entries, while the count above goes on.
            if (batch.bad.size() < kAdifBadListed) {
                const AdifFields& fields = read.records[i];
                const auto call = std::find_if(fields.begin(), fields.end(),
                                               [](const AdifField& f) { return f.name == "call"; });
                batch.bad.push_back(
                    {request.first_index + static_cast<std::int64_t>(i) + 1,
                     call == fields.end() ? std::string() : to_valid_utf8(trim_white_space(call->value)),
                     judged.reason});
            }
            continue;
        }
        // Counted before the presence check, so the fields of contacts already in the log are
        // included.
        for (const std::string& name : judged.unkept) ++batch.unkept[name];
        WYR_TRY(const bool present, check.present(*judged.qso));
        if (present) continue;
        if (request.dry_run) {
            // The key is call, band and second, the same three that the presence check compares.
            if (counted.emplace(judged.qso->call, judged.qso->band, judged.qso->time_ms / 1000).second)
                ++batch.fresh;
            continue;
        }
        // The inserter is set here: the loop has a record and the dry run has already moved on.
        // Returning early skips the commit, so the batch's earlier inserts do not stay.
        if (auto inserted = inserter->insert(*judged.qso); !inserted.ok()) return inserted.error();
        ++batch.fresh;
        ++batch.added;
        const QsoDto& q = *judged.qso;
        // The worked entry takes the first four characters of the grid: "JO62QM" becomes "JO62".
        batch.worked.push_back({q.call, q.band, std::string(first_utf8_chars(q.grid, 4)), q.time_ms});
    }
    if (transaction) {
        // The counts are handed out only after the commit succeeds; otherwise they would name
        // contacts that the log does not hold.
        if (auto committed = transaction->commit(); !committed.ok()) return committed.error();
    }
    return batch;
}

}  // namespace wyr::log
