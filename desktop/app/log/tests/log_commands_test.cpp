// The log's commands as the front end calls them: arguments, answers and failures.
#include <gtest/gtest.h>

#include <fstream>

#include "adif.hpp"
#include "call_support.hpp"
#include "files.hpp"
#include "log_subsystem.hpp"
#include "log_test_support.hpp"

namespace wyr::log {
namespace {

namespace fs = std::filesystem;

// Stands in for the desktop's file manager: it opens nothing, answers success and keeps the paths
// it was asked for, so tests can check which file or folder a command would have shown.
class RecordingFileManager : public FileManager {
public:
    Result<> show_file(const fs::path& file) override {
        shown.push_back(file);
        return success();
    }
    Result<> open_folder(const fs::path& folder) override {
        opened.push_back(folder);
        return success();
    }
    // Not recorded, as no test here looks at opened files.
    Result<> open_file(const fs::path&) override { return success(); }
    std::vector<fs::path> shown;
    std::vector<fs::path> opened;
};

// Runs the commands as the front end would, with JSON arguments looked up by command name. The
// order of the members matters: the scoped folders must be in place before the subsystem works out
// its paths, files must exist before it is handed over, and the table comes from the finished
// subsystem.
class LogCommands : public ::testing::Test {
protected:
    wyr::testing::ScopedFolders folders;
    RecordingFileManager files;
    // The clock always answers 2024-01-15 12:00 UTC, so each backup falls in second 1705320000 and
    // repeated ones differ only by their suffix.
    LogSubsystem subsystem{
        std::make_unique<QsoDb>(default_log_places, [] { return std::int64_t{1'705'320'000'000}; }), files};
    CommandList table = subsystem.commands();
    // Only the expected place; naming it here creates nothing, which lets a test check that the
    // log was never made.
    fs::path shared_log = folders.data_home() / "QuorvaneHamRadio" / "qso_log.sqlite3";
    fs::path backups = folders.home() / "Documents" / "QuorvaneHamRadio" / "Backups";

    // Finds the command by name and runs its handler. args is moved only for the matching command,
    // after which the function returns, so it is never used again after the move.
    Result<Json> call(const std::string& name, Json args = Json::object()) {
        for (const CommandSpec& spec : table) {
            if (spec.name != name) continue;
            wyr::testing::NoEvents events;
            // A handler throws ArgumentError for arguments it cannot use. Turning that into a
            // failed result lets tests check bad arguments and ordinary failures in the same way.
            try {
                return spec.handler(Args(name, std::move(args)), CallContext{events, "main"});
            } catch (const ArgumentError& e) {
                return Result<Json>::failure(ErrorCode::invalid_argument, e.what());
            }
        }
        // Without this, a misspelt command name would pass as the refusal that some tests expect.
        ADD_FAILURE() << "no command " << name;
        return Result<Json>::failure(ErrorCode::unknown_command, "no command");
    }
    // For commands that must succeed: a failure is reported with the command's name and error
    // text.
    Json ok(const std::string& name, Json args = Json::object()) {
        const Result<Json> result = call(name, std::move(args));
        EXPECT_TRUE(result.ok()) << name << ": " << result.error().text;
        return result.value();
    }
    static Json qso(const std::string& call, std::int64_t time_ms) {
        return qso_to_json(testing::contact(call, "20m", time_ms));
    }
};

TEST_F(LogCommands, EveryCommandIsSynchronousSoAllRunOnTheLogsOneLane) {
    for (const CommandSpec& spec : table) {
        EXPECT_EQ(spec.mode, Mode::sync) << spec.name;
        EXPECT_EQ(spec.lane, Lane::subsystem) << spec.name;
    }
    // Adding or removing a command means changing this number, a reminder to check its mode and
    // lane as well.
    EXPECT_EQ(table.size(), 25u);
}

TEST_F(LogCommands, AddingAnswersTheIdentityOrNull) {
    EXPECT_EQ(ok("qso_add", {{"qso", qso("K1ABC", 1)}}), 1);
    EXPECT_EQ(ok("qso_add", {{"qso", qso("K1ABC", 1)}}), nullptr);
    EXPECT_EQ(ok("qso_add", {{"qso", qso("K1ABC", 1)}, {"nth", nullptr}}), nullptr)
        << "null is no occurrence number";
    // One matching row is in the log, and 1 < 2, so the second occurrence goes in and gets
    // identity 2.
    EXPECT_EQ(ok("qso_add", {{"qso", qso("K1ABC", 1)}, {"nth", 2}}), 2);
    const Json page = ok("qso_list", {{"search", ""}, {"limit", 10}, {"offset", 0}});
    EXPECT_EQ(page["total"], 2);
    // Both contacts have the same time; the one added later is listed first.
    EXPECT_EQ(page["rows"][0]["id"], 2);
    EXPECT_EQ(page["skipped"], 0);
}

TEST_F(LogCommands, AddingAListAnswersHowManyWentInAsTheCountOfNewSaid) {
    // Each item is call, band, time in milliseconds and mode, in that order. The items describe
    // the same contacts as qsos below, so the count and the adding can be compared.
    const Json items = Json::parse(R"([["K1ABC","20m",1,"FT8"],["K1ABC","20m",1,"FT8"],["W1AW","20m",2,"FT8"]])");
    const Json qsos = {qso("K1ABC", 1), qso("K1ABC", 1), qso("W1AW", 2)};
    ok("qso_add", {{"qso", qso("W1AW", 2)}});
    // W1AW is already in the log, while both K1ABC items are new: the second counts as a second
    // occurrence, not as a duplicate of the first.
    EXPECT_EQ(ok("qso_count_new", {{"items", items}}), 2);
    EXPECT_EQ(ok("qso_add_many", {{"qsos", qsos}, {"nths", {1, 2, 1}}}), 2);
    EXPECT_EQ(ok("qso_add_many", {{"qsos", qsos}, {"nths", {1, 2, 1}}}), 0);
    EXPECT_EQ(ok("qso_list", {{"search", ""}, {"limit", 1}, {"offset", 0}})["total"], 3);
    // Two numbers for three contacts are refused.
    EXPECT_FALSE(call("qso_add_many", {{"qsos", qsos}, {"nths", {1, 2}}}).ok());
}

TEST_F(LogCommands, ABadRecordIsRefusedBeforeTheLogIsOpened) {
    Json bad = qso("K1ABC", 1);
    bad["freq_hz"] = 1.5;
    EXPECT_FALSE(call("qso_add", {{"qso", bad}}).ok());
    // One bad contact refuses the whole list, even though the first one is sound.
    EXPECT_FALSE(call("qso_add_many", {{"qsos", {qso("K1ABC", 1), bad}}, {"nths", {1, 1}}}).ok());
    EXPECT_FALSE(call("qso_add_many", {{"qsos", {qso("K1ABC", 1)}}, {"nths", {1.5}}}).ok());
    EXPECT_FALSE(call("qso_add_many", {{"qsos", {qso("K1ABC", 1)}}, {"nths", 1}}).ok());
    // An item must have exactly four parts, so three and five are both refused, as is a fractional
    // time.
    EXPECT_FALSE(call("qso_count_new", {{"items", Json::parse(R"([["K1ABC","20m",5]])")}}).ok());
    EXPECT_FALSE(call("qso_count_new", {{"items", Json::parse(R"([["K1ABC","20m",5,"FT8","x"]])")}}).ok());
    EXPECT_FALSE(call("qso_count_new", {{"items", Json::parse(R"([["K1ABC","20m",1.5,"FT8"]])")}}).ok());
    EXPECT_FALSE(call("qso_list", {{"search", ""}, {"limit", 1.5}, {"offset", 0}}).ok());
    // Has to come before the successful calls below, which do use the log. That no file exists
    // shows the refused calls stopped at their arguments.
    EXPECT_FALSE(fs::exists(shared_log));
    EXPECT_EQ(
        ok("qso_count_new", {{"items", Json::parse(R"([["K1ABC","20m",5,"FT8"],["K1ABC","20m",5,"FT8"]])")}}),
        2);
    EXPECT_EQ(ok("qso_count_new", {{"items", Json::array()}}), 0);
}

TEST_F(LogCommands, ClearingBacksTheLogUpFirstAndNamesTheCopy) {
    ok("qso_add", {{"qso", qso("K1ABC", 1)}});
    ok("qso_add", {{"qso", qso("W1AW", 2)}});
    const Json cleared = ok("qso_clear");
    EXPECT_EQ(cleared["deleted"], 2);
    const fs::path copy = cleared["backup"].get<std::string>();
    EXPECT_EQ(copy, backups / "manual_qso_log_1705320000.sqlite3");
    // Counting in the copy shows that it was made before the rows were deleted.
    Database backup = testing::raw_connection(copy);
    EXPECT_EQ(testing::integer_of(backup, "SELECT COUNT(*) FROM qso_log"), 2);
    EXPECT_EQ(ok("qso_shared_info")["count"], 0);

    // A manual backup and a clear within the same second each keep their own copy.
    ok("qso_add", {{"qso", qso("K1ABC", 1)}});
    // The first clear already took the plain name in this second, so this copy gets _2 and the
    // next clear _3.
    EXPECT_EQ(ok("qso_backup_now"), (backups / "manual_qso_log_1705320000_2.sqlite3").string());
    EXPECT_EQ(ok("qso_clear")["backup"], (backups / "manual_qso_log_1705320000_3.sqlite3").string());

    // A backup that cannot be made clears nothing.
    ok("qso_add", {{"qso", qso("K1ABC", 1)}});
    // A regular file in the folder's place makes the backup fail at creating its folder.
    fs::remove_all(backups);
    std::ofstream(backups) << "x";
    const Result<Json> again = call("qso_clear");
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().text.starts_with("The log was not cleared: its backup failed ("))
        << again.error().text;
    // The contact added just before is still there, so the failure came before any deletion.
    EXPECT_EQ(ok("qso_shared_info")["count"], 1);
}

TEST_F(LogCommands, SharedInfoAndAcceptingAReplacedLog) {
    const Json info = ok("qso_shared_info");
    EXPECT_EQ(info["path"], shared_log.string());
    EXPECT_EQ(info["shared"], true);
    EXPECT_EQ(info["mismatch"], false);
    EXPECT_EQ(info["backup_dir"], backups.string());
    EXPECT_EQ(info["backup_problem"], "");
    EXPECT_EQ(info["taken_over"], 0);
    // Accepting when nothing was replaced is allowed and changes nothing.
    EXPECT_EQ(ok("qso_shared_accept"), nullptr);
    const std::string id = info["id"];
    EXPECT_EQ(read_config_file("shared_log_id.txt").value(), std::optional<std::string>(id));

    // The log's identity is remembered in this config file. A different text there looks the same
    // as a log that was replaced by another one.
    ASSERT_TRUE(write_config_file("shared_log_id.txt", "an earlier log").ok());
    // A second subsystem stands for the next start of the program, which compares the remembered
    // identity afresh. Replacing table makes call and ok use its commands.
    LogSubsystem next{std::make_unique<QsoDb>(), files};
    table = next.commands();
    EXPECT_EQ(ok("qso_shared_info")["mismatch"], true);
    // Reporting the mismatch must not overwrite the remembered identity; only accepting does that,
    // as the last check shows.
    EXPECT_EQ(read_config_file("shared_log_id.txt").value(), std::optional<std::string>("an earlier log"));
    EXPECT_EQ(ok("qso_shared_accept"), nullptr);
    EXPECT_EQ(ok("qso_shared_info")["mismatch"], false);
    EXPECT_EQ(read_config_file("shared_log_id.txt").value(), std::optional<std::string>(id));
}

TEST_F(LogCommands, OtherLogsByPathOrTheSiblingsLog) {
    ::unsetenv("APPDATA");
    // A null path and an absent one both mean the sibling's log, which does not exist yet at this
    // point.
    for (const char* name : {"qso_preview_db", "qso_import_dashboard"}) {
        EXPECT_EQ(call(name, {{"path", nullptr}}).error().text,
                  "Quorvane Dashboard's log was not found on this PC");
        EXPECT_EQ(call(name).error().text, "Quorvane Dashboard's log was not found on this PC");
        // An empty path is used as it stands (SQLite opens an empty temporary database for it).
        EXPECT_EQ(call(name, {{"path", ""}}).error().text, " has no qso_log table with a 'call' column");
    }
    const fs::path sibling = folders.data_home() / "com.pelnix.quorvanedashboard" / "qso_log.sqlite3";
    {
        // The block closes this connection before the commands read the file. The frequency 'x' is
        // no number, so the W1AW row cannot be read as a contact.
        Database other = open_qso_log(sibling).value();
        testing::run_sql(other,
                         "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) VALUES "
                         "('K1ABC','FN42','20m','FT8',1,1,'',''), ('K1ABC','FN42','20m','FT8',1,1,'',''),"
                         "('W1AW','FN42','20m','FT8','x',2,'','')");
    }
    EXPECT_EQ(ok("find_dashboard_log"), sibling.string());
    // Two rows are readable, one of them is new and one row is unreadable. The two K1ABC rows are
    // identical and count once, as this import does not number repeats.
    EXPECT_EQ(ok("qso_preview_db"), Json::parse("[2, 1, 1]"));
    EXPECT_EQ(ok("qso_import_dashboard", {{"path", sibling.string()}}), 1);
    // After the import nothing is new any more, while the other two figures stay the same.
    EXPECT_EQ(ok("qso_preview_db"), Json::parse("[2, 0, 1]"));
}

TEST_F(LogCommands, TheRunningAdifLogAndTheFileManager) {
    // Starting the subsystem creates the running ADIF file, before any contact is logged.
    subsystem.start();
    const fs::path adi = folders.data_home() / std::string(kAppIdentifier) / "quorvane_decoder.adi";
    EXPECT_TRUE(fs::exists(adi));
    EXPECT_EQ(ok("log_qso", {{"adif", " <CALL:5>K1ABC <EOR> "}, {"dir", nullptr}}), adi.string());
    // With no folder given, the file itself is shown in the file manager, so the path lands in
    // shown and not in opened.
    EXPECT_EQ(ok("open_log_folder", {{"dir", nullptr}}), adi.string());
    EXPECT_EQ(files.shown, std::vector<fs::path>{adi});
    // A folder the user never chose is refused before anything is made in it.
    for (const char* command : {"log_qso", "open_log_folder"}) {
        // An absolute folder that was not chosen, a relative one and one with ".." in it.
        for (const char* dir : {"/tmp/wyr-not-chosen", "relative", "/etc/../tmp"}) {
            const auto refused = call(command, {{"adif", "<CALL:5>K1ABC <EOR>"}, {"dir", dir}});
            ASSERT_FALSE(refused.ok()) << command << " " << dir;
            EXPECT_EQ(refused.error().code, ErrorCode::invalid_argument);
        }
    }
    EXPECT_FALSE(fs::exists("/tmp/wyr-not-chosen"));
    // Still the one entry from before: the refused calls never reached the file manager.
    EXPECT_EQ(files.shown.size(), 1u);

    EXPECT_EQ(ok("qso_open_shared_folder"), nullptr);
    EXPECT_EQ(files.shown.back(), shared_log);
    EXPECT_EQ(ok("qso_open_backup_folder"), nullptr);
    EXPECT_EQ(files.opened, std::vector<fs::path>{backups});
    // No backup has been made yet in this test, so opening the folder is what created it.
    EXPECT_TRUE(fs::is_directory(backups));
    // The header alone: log_qso wrote its record to the running file and not to the database.
    EXPECT_EQ(ok("qso_adif"), std::string(kAdifHeader));
    const Json made = ok("qso_backup_now");
    EXPECT_TRUE(fs::exists(made.get<std::string>()));
    EXPECT_EQ(ok("qso_worked_summary"), Json::array());
}

// One writer: the record the page is given for the running log and the datagrams is the
// export's record of the same contact, byte for byte, and the file it saves has the same header.
TEST_F(LogCommands, TheRecordOfALoggedContactIsTheExportsRecord) {
    subsystem.start();
    // 1'705'321'496'789 is 12:24:56.789 on 2024-01-15. The record has whole seconds, so TIME_ON is
    // 122456 and the 789 ms are dropped.
    Json contact = qso("DL1ABC", 1'705'321'496'789);
    contact["mode"] = "FT4";
    contact["comment"] = "Grüße aus Köln";
    contact["time_off_ms"] = 1'705'321'590'000;
    const std::string record = ok("qso_adif_record", {{"qso", contact}}).get<std::string>();
    // The comment has 14 characters, but ü, ß and ö take two bytes each in UTF-8, which makes the
    // length 17.
    EXPECT_NE(record.find("<COMMENT:17>Grüße aus Köln "), std::string::npos) << record;
    EXPECT_NE(record.find("<TIME_ON:6>122456 <QSO_DATE_OFF:8>20240115 <TIME_OFF:6>122630 "), std::string::npos);
    ASSERT_FALSE(ok("qso_add", {{"qso", contact}}).is_null());
    const fs::path adi = fs::path(ok("log_qso", {{"adif", record}}).get<std::string>());
    const std::string exported = ok("qso_adif").get<std::string>();
    EXPECT_EQ(exported, std::string(kAdifHeader) + record + "\n");
    // Read in binary so that the bytes are compared exactly as they were written.
    std::ifstream in(adi, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), exported);
    EXPECT_EQ(ok("qso_adif_file", {{"qsos", Json::array({contact})}}), exported);

    const fs::path file = folders.root() / "export.adi";
    std::ofstream(file, std::ios::binary) << exported;
    const Json batch = ok("qso_adif_import", {{"path", file.string()},
                                              {"offset", 0},
                                              {"index", 0},
                                              {"dryRun", false},
                                              {"myCall", ""},
                                              {"myGrid", ""}});
    // The contact is already in the log, so the import reads one record and finds none fresh.
    // dryRun is false, so the zero under added comes from the duplicate rule. next equals size
    // because one batch reached the end of the file.
    EXPECT_EQ(batch, Json({{"next", exported.size()},
                           {"size", exported.size()},
                           {"records", 1},
                           {"fresh", 0},
                           {"added", 0},
                           {"bad_count", 0},
                           {"bad", Json::array()},
                           {"unkept", Json::object()},
                           {"worked", Json::array()}}));
    EXPECT_FALSE(call("qso_adif_file", {{"qsos", Json::array({1})}}).ok());
}

// The program's copy of the page's worked lists: kept per key, removed by a null, and an
// unreadable file set aside rather than failing every later save.
TEST_F(LogCommands, TheKeptWorkedLists) {
    EXPECT_EQ(ok("qso_keep_load"), Json::object());
    // The lists are handed over as JSON text and come back as the same text, not as parsed
    // objects.
    EXPECT_EQ(ok("qso_keep_save", {{"key", "qv.dxccbands"}, {"json", R"({"USA":["20m"]})"}}), nullptr);
    EXPECT_EQ(ok("qso_keep_save", {{"key", "qv.workedgrids"}, {"json", "{}"}}), nullptr);
    EXPECT_EQ(ok("qso_keep_save", {{"key", "qv.workedgrids"}, {"json", nullptr}}), nullptr);
    EXPECT_EQ(ok("qso_keep_load"), Json({{"qv.dxccbands", R"({"USA":["20m"]})"}}));

    // A file that is no JSON object, or no UTF-8 text, is moved aside and saving starts afresh.
    const fs::path file = folders.config_home() / std::string(kAppIdentifier) / "worked_lists.json";
    // The second content looks like JSON, but the byte F0 followed by "o" is not valid UTF-8.
    for (const char* content : {"{ not json", "{\"qv.qso\xf0og\":\"[]\"}"}) {
        SCOPED_TRACE(content);
        // Removes the file set aside by the previous round, which would otherwise let the check
        // below pass without a new move.
        fs::remove(file.string() + ".unreadable");
        std::ofstream(file) << content;
        EXPECT_EQ(ok("qso_keep_save", {{"key", "qv.qsolog"}, {"json", "[]"}}), nullptr);
        EXPECT_TRUE(fs::exists(file.string() + ".unreadable"));
        // Only the new key is there: nothing is carried over from the unreadable file.
        EXPECT_EQ(ok("qso_keep_load"), Json({{"qv.qsolog", "[]"}}));
    }
}

// The contest logs: kept whole, refused when not a JSON object (the old file stays), and an
// unreadable file set aside so the next start begins empty rather than failing.
TEST_F(LogCommands, TheKeptContestLogs) {
    // Before the first save the answer is null, not an empty object.
    EXPECT_EQ(ok("contest_logs_load"), nullptr);
    const std::string logs = R"({"contests":[{"id":"na_vhf-1","entries":[]}],"active":"na_vhf-1"})";
    EXPECT_EQ(ok("contest_logs_save", {{"json", logs}}), nullptr);
    EXPECT_EQ(ok("contest_logs_load"), logs);
    // An array, a text cut short and an empty text: the first is valid JSON but still not an
    // object.
    for (const char* bad : {"[1,2]", "{\"contests\": [", ""}) {
        const auto refused = call("contest_logs_save", {{"json", bad}});
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error().text, "The contest logs to keep are not a JSON object.");
    }
    EXPECT_EQ(ok("contest_logs_load"), logs);

    const fs::path file = folders.config_home() / std::string(kAppIdentifier) / "contest_logs.json";
    std::ofstream(file) << "{ half written";
    // Here loading moves the bad file aside, whereas for the worked lists it was a save that did
    // so.
    EXPECT_EQ(ok("contest_logs_load"), nullptr);
    EXPECT_TRUE(fs::exists(file.string() + ".unreadable"));
}

// Contest ADIF records: empty fields left out, lengths in UTF-8 bytes, a blank after each field.
TEST_F(LogCommands, ContestAdifRecords) {
    const Json records = {Json::array({Json::array({"CALL", "K1ABC"}), Json::array({"GRIDSQUARE", ""}),
                                       Json::array({"SRX_STRING", "599 Zürich"})}),
                          Json::array()};
    // "599 Zürich" has 10 characters and 11 bytes, as ü takes two. A record without fields still
    // gives its end marker, so the answer has one text for each record given.
    EXPECT_EQ(ok("contest_adif_records", {{"records", records}}),
              Json({"<CALL:5>K1ABC <SRX_STRING:11>599 Zürich <EOR>", "<EOR>"}));
}

}  // namespace
}  // namespace wyr::log
