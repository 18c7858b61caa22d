/*
 * Turns the front end's log commands into calls on the database, the ADIF files and the kept JSON
 * files. A typical command reads its arguments first, does its database work inside with_log, and
 * then converts the result to JSON or returns the error. The handlers are lambdas that capture the
 * database and file manager by reference where they need them, and one table hands them all over.
 * Rows that could not be read do not fail an export or a merge; they are counted in the program
 * log.
 */
#include "log_subsystem.hpp"

#include <fmt/format.h>
#include <string>
#include <system_error>
#include <utility>

#include "adif.hpp"
#include "adif_import.hpp"
#include "applog.hpp"
#include "backups.hpp"
#include "commands_contract.hpp"
#include "contest_adif.hpp"
#include "contest_logs.hpp"
#include "duplicates.hpp"
#include "files.hpp"
#include "front_end_paths.hpp"
#include "kept_lists.hpp"
#include "log_queries.hpp"
#include "other_logs.hpp"
#include "qso_record.hpp"
#include "sibling_log.hpp"

namespace wyr::log {
namespace fs = std::filesystem;
namespace {

namespace manifest = contract::log;

constexpr const char* kSiblingLogMissing = "Quorvane Dashboard's log was not found on this PC";

// Passes an error through unchanged and otherwise converts the value, so it suits results whose
// type converts directly to JSON.
template <class T>
Result<Json> answer(const Result<T>& result) {
    if (!result.ok()) return result.error();
    return Json(result.value());
}

// The other log a path command works on: the given path as it stands, or the sibling's.
Result<std::string> other_log_path(const std::optional<std::string>& given) {
    // A given path is not tested here; a bad one shows up when the log operation uses it. The
    // search for the sibling log runs only when no path was given.
    if (given) return *given;
    if (auto sibling = dashboard_log_path()) return std::move(*sibling);
    return Result<std::string>::failure(ErrorCode::not_found, kSiblingLogMissing);
}

void log_skipped(std::string_view what, std::int64_t skipped) {
    if (skipped > 0) program_log_line("log", fmt::format("{}: {} unreadable rows left out", what, skipped));
}

// Reads each item as text, text, integer, text. The steps after a refusal rely on refuse not
// returning: indexing and the typed reads assume the shape that was just checked.
std::vector<ContactKey> contact_keys(const contract::Member& member) {
    const Args& args = member.args;
    const Json& items = member.raw();
    if (!items.is_array()) args.refuse("items", "invalid type: expected a sequence");
    std::vector<ContactKey> keys;
    for (const Json& item : items) {
        if (!item.is_array() || item.size() != 4)
            args.refuse("items", "invalid length: expected a tuple of size 4");
        if (!item[0].is_string() || !item[1].is_string() || !item[3].is_string()) {
            args.refuse("items", "invalid type: expected a string");
        }
        if (!item[2].is_number_integer()) args.refuse("items", "invalid type: expected i64");
        // The JSON library holds integers above the signed range as unsigned, and converting one
        // would wrap: 9223372036854775808 would become the lowest negative value. Smaller unsigned
        // values convert exactly.
        if (item[2].is_number_unsigned() && item[2].get<std::uint64_t>() > INT64_MAX) {
            args.refuse("items", "invalid value: integer out of range for i64");
        }
        keys.push_back({item[0].get<std::string>(), item[1].get<std::string>(), item[2].get<std::int64_t>(),
                        item[3].get<std::string>()});
    }
    return keys;
}

// An i64[] argument, each element refused as an i64 argument would be.
std::vector<std::int64_t> integer_list(const contract::Member& member) {
    // The refusal uses the member's own key, so the message names whichever argument was being
    // read.
    const Json& items = member.raw();
    if (!items.is_array()) member.args.refuse(member.key, "invalid type: expected a sequence");
    std::vector<std::int64_t> values;
    values.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        values.push_back(member.args.list_element(member.key, i).i64(member.key));
    return values;
}

// The batch is taken by value so that its worked entries can be moved into the answer. The number
// of bad records is passed on as the batch gives it, not derived from the length of the list.
Json adif_batch_to_json(AdifBatch batch) {
    Json bad = Json::array();
    for (const BadAdifRecord& b : batch.bad)
        bad.push_back({{"index", b.index}, {"call", b.call}, {"reason", b.reason}});
    return Json{{"next", batch.next},
                {"size", batch.size},
                {"records", batch.records},
                {"fresh", batch.fresh},
                {"added", batch.added},
                {"bad_count", batch.bad_count},
                {"bad", std::move(bad)},
                {"unkept", Json(batch.unkept)},
                {"worked", worked_summary_to_json(std::move(batch.worked))}};
}

}  // namespace

LogSubsystem::LogSubsystem(std::unique_ptr<QsoDb> db, FileManager& file_manager)
    : db_(std::move(db)), file_manager_(file_manager) {}

void LogSubsystem::start() {
    // Only the failure matters here; the path itself is dropped. A failure is logged and does not
    // stop the start.
    if (const auto path = adif_log_path(std::nullopt); !path.ok()) {
        program_log_line("log", "the ADIF log file could not be made: " + path.error().text);
    }
}

std::vector<ShutdownStep> LogSubsystem::shutdown_steps() {
    // The step captures this object and runs later, so the subsystem must still exist when the
    // shutdown steps are carried out.
    return {{"closing the QSO log", ShutdownPhase::close_database, [this] { db_->close(); }}};
}

CommandList LogSubsystem::commands() {
    // The handlers keep this reference after the function returns, so the database object must
    // outlive the command table and must not be replaced while the table is in use.
    QsoDb& db = *db_;
    FileManager& files = file_manager_;

    const auto qso_add = [&db](const manifest::QsoAddArgs& args, const CallContext&) -> Result<Json> {
        const QsoDto qso = read_qso_dto(args.qso);
        // The presence of a number picks the duplicate rule: without one the contact is compared
        // by call, band and time, with one its mode and occurrence count too.
        const std::optional<std::int64_t> nth = args.nth;
        WYR_TRY(const auto added, db.with_log([&](Database& log) {
            return nth ? insert_qso_nth(log, qso, *nth) : insert_qso_if_new(log, qso);
        }));
        // Null tells the page that the contact was already present; otherwise it gets the new
        // row's identity.
        return added ? Json(*added) : Json(nullptr);
    };

    // A downloaded logbook, a part at a time: each part is one transaction.
    const auto qso_add_many = [&db](const manifest::QsoAddManyArgs& args, const CallContext&) -> Result<Json> {
        // Both lists are read before the log is taken, so a malformed argument leaves the log
        // untouched. Whether their lengths agree is checked by insert_qsos_nth.
        const std::vector<QsoDto> qsos = read_qso_dto_list(args.qsos);
        const std::vector<std::int64_t> nths = integer_list(args.nths);
        return answer(db.with_log([&](Database& log) { return insert_qsos_nth(log, qsos, nths); }));
    };

    const auto qso_list = [&db](const manifest::QsoListArgs& args, const CallContext&) -> Result<Json> {
        PageRequest request;
        request.search = args.search;
        // Limit and offset go in as given, because list_qsos brings them into range: a limit of 0
        // becomes 1, 9000 becomes 5000, and a negative offset becomes 0.
        request.limit = args.limit;
        request.offset = args.offset;
        request.sort = args.sort.value_or("time");
        request.desc = args.desc.value_or(true);
        WYR_TRY(const auto page, db.with_log([&](Database& log) { return list_qsos(log, request); }));
        return qso_page_to_json(page);
    };

    const auto qso_worked_summary = [&db](const CallContext&) -> Result<Json> {
        WYR_TRY(auto summary, db.with_log([](Database& log) { return worked_summary(log); }));
        return worked_summary_to_json(std::move(summary));
    };

    // A manual backup comes first, so a log emptied by mistake can be restored.
    const auto qso_clear = [&db](const CallContext&) -> Result<Json> {
        WYR_TRY(const auto folder, db.backup_folder());
        // Backup and deletion share one with_log call, so no other log work of this program can
        // add a contact between them that would be deleted without being in the copy.
        const auto cleared = db.with_log([&](Database& log) -> Result<Json> {
            const auto backup = backup_manual(log, folder, db.now_ms());
            if (!backup.ok())
                return Result<Json>::failure(ErrorCode::io, "The log was not cleared: its backup failed (" +
                                                                backup.error().text + ").");
            // If the deletion fails, the error is returned and the backup just made stays in the
            // folder.
            WYR_TRY(const auto deleted, clear_contacts(log));
            return Json{{"deleted", deleted}, {"backup", backup.value().string()}};
        });
        return answer(cleared);
    };

    const auto qso_adif = [&db](const CallContext&) -> Result<Json> {
        WYR_TRY(const auto exported, db.with_log([](Database& log) { return export_adif(log); }));
        // The answer is the ADIF text alone, so the number of rows left out is recorded only in
        // the program log.
        log_skipped("ADIF export", exported.skipped);
        return exported.text;
    };

    // Formats the contact it is given without capturing the database, so the contact need not be
    // in the log.
    const auto qso_adif_record = [](const manifest::QsoAdifRecordArgs& args,
                                    const CallContext&) -> Result<Json> {
        const QsoDto qso = read_qso_dto(args.qso);
        return adif_record(qso);
    };

    const auto qso_adif_file = [](const manifest::QsoAdifFileArgs& args, const CallContext&) -> Result<Json> {
        return adif_file_text(read_qso_dto_list(args.qsos));
    };

    const auto qso_adif_import = [&db](const manifest::QsoAdifImportArgs& args,
                                       const CallContext&) -> Result<Json> {
        // The request is filled by position, so these values must stay in the order of the fields
        // of AdifBatchRequest.
        AdifBatchRequest request{args.path, args.offset, args.index, args.dryRun, args.myCall, args.myGrid};
        WYR_TRY(auto batch, db.with_log([&](Database& log) { return import_adif_batch(log, request); }));
        return adif_batch_to_json(std::move(batch));
    };

    const auto qso_backup_now = [&db](const CallContext&) -> Result<Json> {
        WYR_TRY(const auto folder, db.backup_folder());
        // The copy is named after the current second, and a repeat within that second gets a
        // numbered name from backup_manual.
        const auto made = db.with_log([&](Database& log) { return backup_manual(log, folder, db.now_ms()); });
        if (!made.ok()) return made.error();
        return made.value().string();
    };

    const auto qso_open_backup_folder = [&db, &files](const CallContext&) -> Result<Json> {
        WYR_TRY(const auto folder, db.backup_folder());
        std::error_code ec;
        // The folder may not exist before the first backup. Creating one that already exists is no
        // error, so this can run each time.
        fs::create_directories(folder, ec);
        if (ec) return Result<Json>::failure(ErrorCode::io, ec.message());
        if (auto opened = files.open_folder(folder); !opened.ok()) return opened.error();
        return nullptr;
    };

    const auto qso_open_shared_folder = [&db, &files](const CallContext&) -> Result<Json> {
        // The number is not used. The count serves as a test that the log can be read, and its
        // error is returned before the facts are asked for.
        const auto counted = db.with_log([](Database& log) { return qso_count(log); });
        if (!counted.ok()) return counted.error();
        WYR_TRY(const auto facts, db.facts());
        if (auto shown = files.show_file(facts.path); !shown.ok()) return shown.error();
        return nullptr;
    };

    const auto qso_shared_info = [&db](const CallContext&) -> Result<Json> {
        WYR_TRY(const auto counted, db.with_log([](Database& log) { return qso_count(log); }));
        // Asked for after the count has succeeded, so an unreadable log answers with an error
        // rather than with facts. In the answer, "mismatch" is true while an identity is pending,
        // the one that qso_shared_accept takes.
        WYR_TRY(const SharedLogFacts f, db.facts());
        return Json{{"path", f.path},
                    {"shared", f.shared},
                    {"id", f.id},
                    {"count", counted},
                    {"mismatch", f.pending_id.has_value()},
                    {"problem", f.problem},
                    {"backup_dir", f.backup_dir},
                    {"backup_problem", f.backup_problem},
                    {"taken_over", f.taken_over}};
    };

    const auto qso_shared_accept = [&db](const CallContext&) -> Result<Json> {
        const auto counted = db.with_log([](Database& log) { return qso_count(log); });
        if (!counted.ok()) return counted.error();
        WYR_TRY(const auto pending, db.take_pending_id());
        // Without a pending identity nothing is written and the answer is still null, so accepting
        // when there is nothing to accept succeeds.
        if (pending) {
            if (auto written = write_config_file(kAcceptedIdentityFile, *pending); !written.ok()) {
                return written.error();
            }
        }
        return nullptr;
    };

    const auto qso_preview_db = [&db](const manifest::QsoPreviewDbArgs& args,
                                      const CallContext&) -> Result<Json> {
        // The path is chosen as in qso_import_dashboard, so a preview and an import with the same
        // argument look at the same log.
        WYR_TRY(const auto path, other_log_path(args.path));
        WYR_TRY(const auto preview, db.with_log([&](Database& log) { return preview_other_log(log, path); }));
        // [count, new, unreadable rows left out]
        return Json::array({preview.count, preview.fresh, preview.skipped});
    };

    const auto qso_import_dashboard = [&db](const manifest::QsoImportDashboardArgs& args,
                                            const CallContext&) -> Result<Json> {
        WYR_TRY(const auto path, other_log_path(args.path));
        WYR_TRY(const auto merged, db.with_log([&](Database& log) { return merge_other_log(log, path); }));
        // The page receives only the number added; rows left out are noted in the program log
        // under the path they came from.
        log_skipped("import of " + path, merged.skipped);
        return merged.added;
    };

    const auto qso_count_new = [&db](const manifest::QsoCountNewArgs& args,
                                     const CallContext&) -> Result<Json> {
        // Every key is checked before the log is taken, so one malformed item refuses the whole
        // list and nothing is counted.
        const std::vector<ContactKey> items = contact_keys(args.items);
        return answer(db.with_log([&](Database& log) { return count_new_contacts(log, items); }));
    };

    const auto log_qso = [](const manifest::LogQsoArgs& args, const CallContext&) -> Result<Json> {
        // The folder is checked before the append, so a refused folder never has a record written
        // to it.
        if (auto admitted = admitted_folder_argument(args.dir); !admitted.ok()) return admitted.error();
        WYR_TRY(const auto path, append_to_adif_log(args.adif, args.dir));
        return path.string();
    };

    const auto open_log_folder = [&files](const manifest::OpenLogFolderArgs& args,
                                          const CallContext&) -> Result<Json> {
        // The same check as in log_qso comes before the path is worked out, so a refused folder is
        // neither resolved nor shown.
        if (auto admitted = admitted_folder_argument(args.dir); !admitted.ok()) return admitted.error();
        WYR_TRY(const auto path, adif_log_path(args.dir));
        if (auto shown = files.show_file(path); !shown.ok()) return shown.error();
        return path.string();
    };

    const auto find_dashboard_log = [](const CallContext&) -> Result<Json> {
        const auto path = dashboard_log_path();
        // Offered to the user to link, so the page may then read it.
        if (path) remember_picked_path(*path, Picked::file);
        // Null when no log was found, in which case no path has been remembered either.
        return path ? Json(*path) : Json(nullptr);
    };

    const auto qso_keep_load = [](const CallContext&) -> Result<Json> {
        WYR_TRY(const auto lists, load_kept_lists());
        return Json(lists);
    };

    const auto qso_keep_save = [](const manifest::QsoKeepSaveArgs& args, const CallContext&) -> Result<Json> {
        // A missing text is passed on as none, which makes save_kept_list remove the key instead
        // of storing an empty entry.
        if (auto saved = save_kept_list(args.key, args.json); !saved.ok()) return saved.error();
        return nullptr;
    };

    const auto contest_logs_load = [](const CallContext&) -> Result<Json> {
        WYR_TRY(const auto text, load_contest_logs());
        // The stored text travels as one JSON string and is not parsed into the answer, so the
        // page gets back exactly what was stored and parses it itself. Null means that nothing
        // usable is stored.
        return text ? Json(*text) : Json(nullptr);
    };

    const auto contest_logs_save = [](const manifest::ContestLogsSaveArgs& args, const CallContext&) -> Result<Json> {
        // Text that is not a JSON object is refused by save_contest_logs before the file is
        // touched, so the earlier contest logs remain.
        if (auto saved = save_contest_logs(args.json); !saved.ok()) return saved.error();
        return nullptr;
    };

    const auto contest_adif_records = [](const manifest::ContestAdifRecordsArgs& args,
                                         const CallContext&) -> Result<Json> {
        // One refusal serves every shape error. It ends the whole command, so a single bad pair
        // means that no records are returned, not even the good ones before it.
        const auto refused = [] {
            return Result<Json>::failure(ErrorCode::invalid_argument,
                                         "records must be lists of [name, value] pairs of texts");
        };
        const Json& given = args.records.raw();
        if (!given.is_array()) return refused();
        Json records = Json::array();
        for (const Json& fields : given) {
            if (!fields.is_array()) return refused();
            // Started afresh for each record so that fields do not carry over. The pairs
            // ["BAND","20m"] and ["MODE",""] give "<BAND:3>20m <EOR>", the empty mode being
            // skipped.
            AdifFields pairs;
            for (const Json& field : fields) {
                if (!field.is_array() || field.size() != 2 || !field[0].is_string() || !field[1].is_string())
                    return refused();
                pairs.push_back({field[0].get<std::string>(), field[1].get<std::string>()});
            }
            records.push_back(contest_adif_record(pairs));
        }
        return records;
    };

    // Designated initializers must follow the order in which the fields are declared, so a new
    // command has to be entered at its field's place in that order.
    return manifest::command_table({
        .contest_adif_records = contest_adif_records,
        .contest_logs_load = contest_logs_load,
        .contest_logs_save = contest_logs_save,
        .find_dashboard_log = find_dashboard_log,
        .log_qso = log_qso,
        .open_log_folder = open_log_folder,
        .qso_add = qso_add,
        .qso_add_many = qso_add_many,
        .qso_adif = qso_adif,
        .qso_adif_file = qso_adif_file,
        .qso_adif_import = qso_adif_import,
        .qso_adif_record = qso_adif_record,
        .qso_backup_now = qso_backup_now,
        .qso_clear = qso_clear,
        .qso_count_new = qso_count_new,
        .qso_import_dashboard = qso_import_dashboard,
        .qso_keep_load = qso_keep_load,
        .qso_keep_save = qso_keep_save,
        .qso_list = qso_list,
        .qso_open_backup_folder = qso_open_backup_folder,
        .qso_open_shared_folder = qso_open_shared_folder,
        .qso_preview_db = qso_preview_db,
        .qso_shared_accept = qso_shared_accept,
        .qso_shared_info = qso_shared_info,
        .qso_worked_summary = qso_worked_summary,
    });
}

}  // namespace wyr::log
