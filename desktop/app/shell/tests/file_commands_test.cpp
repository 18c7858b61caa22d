// The page's files: names, folders, appending, the path policy of every command, reading a
// file again only when it changed (a SQLite log's write-ahead file included) and never waiting
// on a FIFO, Base64, revealing a file and the configuration backup.
#include "file_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>

#include "wyr/base64.hpp"
#include "files.hpp"
#include "front_end_paths.hpp"
#include "sibling_log.hpp"
#include "test_support.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;
using testing::ScopedFolders;

// A file that cannot be opened reads as "", so comparing with any other text also proves that the
// file is there.
std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sets the file's last write to seconds since 1970 (and ms within them).
void set_write_time(const fs::path& file, std::int64_t seconds, long ms = 0) {
    // utimensat takes the access time first and the write time second; both get the same value.
    // 123 ms become 123'000'000 ns, and ms must stay below 1000 because the nanosecond part has to
    // be less than a second.
    const struct timespec times[2] = {{seconds, ms * 1'000'000}, {seconds, ms * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

class FileCommands : public ::testing::Test {
protected:
    // The test's folder stands for one the user chose in a dialog.
    FileCommands() { remember_picked_path(folders.root().string(), Picked::folder); }
    // Members are built before the constructor's body runs, so the folders exist when their root
    // is recorded as picked.
    ScopedFolders folders;
    fs::path data() const { return folders.data_home() / kAppIdentifier; }
    // Where write_data_file puts a file when the page names no folder.
    fs::path contests() const { return data() / "contests"; }
};

// Records the files it is asked to show instead of opening anything, so a test can tell which
// requests got past the checks of reveal_file.
class ShownFiles : public FileManager {
public:
    Result<> show_file(const fs::path& file) override {
        shown.push_back(file);
        return success();
    }
    Result<> open_folder(const fs::path&) override { return success(); }
    Result<> open_file(const fs::path&) override { return success(); }
    std::vector<fs::path> shown;
};

// A folder of its own outside everything the test admits.
class OutsideFolder {
public:
    OutsideFolder() {
        // mkdtemp writes the final name over the X's of its argument, so it needs a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "wyr_outside.XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~OutsideFolder() {
        // With an error_code remove_all reports a failure instead of throwing; an exception that
        // left a destructor would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Each command that takes a path from the page, with the same places: the program's folders
// and a chosen one admitted, anything else refused before a byte is read or written.
TEST_F(FileCommands, EveryPathCommandAdmitsOnlyTheProgramsFoldersAndTheUsersChoices) {
    const OutsideFolder outside;
    const fs::path documents = folders.home() / "Documents" / kSharedDocumentsFolderName;
    fs::create_directories(documents);
    fs::create_directories(data());
    // The outside folder gets a readable log as well, so a refused read there comes from the path
    // policy and not from a missing file.
    for (const fs::path& folder : {data(), documents, folders.root(), outside.path})
        std::ofstream(folder / "log.adi") << "<call:4>K1AB<eor>";
    struct Place {
        std::string dir;
        bool admitted;
    };
    // The last row leads back to an admitted folder and is refused all the same: ".." itself is
    // not accepted, wherever it ends up.
    const Place places[] = {
        {data().string(), true},
        {documents.string(), true},
        {folders.root().string(), true},
        {outside.path.string(), false},
        {"relative", false},
        {(data() / "..").string(), false},
        {(data() / ".." / kAppIdentifier).string(), false},
    };
    ShownFiles files;
    for (const Place& place : places) {
        SCOPED_TRACE(place.dir);
        const std::string file = place.dir + "/log.adi";
        const auto text = write_data_file("new.txt", "x", place.dir, false);
        // "eA==" is the single byte "x", valid Base64, so a refusal can come from the folder
        // alone.
        const auto binary = write_binary_data_file("new.bin", "eA==", place.dir);
        const auto read = read_log_file(file, std::nullopt);
        const auto revealed = reveal_file(file, files);
        const auto folder = admitted_folder_argument(place.dir);
        EXPECT_EQ(text.ok(), place.admitted) << (text.ok() ? "" : text.error().text);
        EXPECT_EQ(binary.ok(), place.admitted);
        EXPECT_EQ(read.ok(), place.admitted);
        EXPECT_EQ(revealed.ok(), place.admitted);
        EXPECT_EQ(folder.ok(), place.admitted);
        if (!place.admitted) {
            EXPECT_EQ(text.error().code, ErrorCode::invalid_argument);
            // Compared with what admitted_path answers for the same path, so the commands must
            // pass its reason on unchanged.
            EXPECT_EQ(text.error().text, admitted_path(place.dir + "/new.txt").error().text);
            EXPECT_EQ(read.error().text, admitted_path(file).error().text);
        }
    }
    EXPECT_FALSE(fs::exists(outside.path / "new.txt"));
    EXPECT_FALSE(fs::exists(outside.path / "new.bin"));
    // One for each admitted place; a refused path must not reach the file manager.
    EXPECT_EQ(files.shown.size(), 3u);
}

// A file chosen in a save dialog admits that file, not its whole folder.
TEST_F(FileCommands, AFileChosenToSaveAdmitsThatFileAlone) {
    const OutsideFolder outside;
    // The file does not exist yet when it is recorded, as with a save dialog, so the first write
    // below has to create it. The second goes to the same folder under another name and is
    // refused.
    remember_picked_path((outside.path / "export.adi").string(), Picked::file);
    EXPECT_TRUE(write_data_file("export.adi", "x", outside.path.string(), false).ok());
    EXPECT_FALSE(write_data_file("other.adi", "x", outside.path.string(), false).ok());
}

TEST_F(FileCommands, AFifoIsRefusedAtOnceWithoutWaitingForAWriter) {
    const fs::path fifo = data() / "pipe.adi";
    fs::create_directories(data());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO to read normally blocks until a writer opens it. The read runs on a thread of
    // its own, so that such a wait shows up as a timeout here instead of hanging the test.
    auto read = std::async(std::launch::async, [&] { return read_log_file(fifo.string(), std::nullopt); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked reader go before failing.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ::close(writer);
        // FAIL leaves the test, and a future from std::async waits for its task when it is
        // destroyed. Without the writer opened above, that wait would not end.
        FAIL() << "read_log_file waited for a writer";
    }
    const auto answer = read.get();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text, fifo.string() + " is not a regular file");
    EXPECT_EQ(read_log_file(data().string(), std::nullopt).error().text, data().string() + " is not a regular file");
}

TEST_F(FileCommands, AFileLargerThanTheCapIsRefusedAndOneAtTheCapIsRead) {
    const fs::path big = folders.root() / "big.adi";
    std::ofstream(big).close();
    // Growing the empty file sets its size without writing the content out; the added bytes read
    // as zeros.
    fs::resize_file(big, kMaxReadBytes + 1);
    const auto refused = read_log_file(big.string(), std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, big.string() + " is larger than 16 MB, more than this program reads.");
    fs::resize_file(big, kMaxReadBytes);
    const auto read = read_log_file(big.string(), std::nullopt);
    ASSERT_TRUE(read.ok()) << read.error().text;
    // Zero bytes are valid UTF-8, so none is replaced and the text is as long as the file.
    EXPECT_EQ(read.value().content.size(), kMaxReadBytes);
}

TEST_F(FileCommands, Base64IsStandardWithPaddingAndZeroTrailingBits) {
    struct Case {
        const char* text;
        const char* bytes;  // null when refused
        const char* refusal;
    };
    // Bits that the last symbol has left over must be zero. In "TWE=" the E is 4, binary 000100,
    // whose two low bits are spare and clear; in "TWF=" the F is 5, 000101, and leaves a bit set.
    // "TR==" fails in the same way on its four spare bits. The numbers in the messages are
    // character codes and offsets from 0: 45 is the minus sign, which belongs to the URL-safe
    // alphabet and not to this one.
    const Case cases[] = {
        {"", "", nullptr},
        {"TWFu", "Man", nullptr},
        {"TWE=", "Ma", nullptr},
        {"TQ==", "M", nullptr},
        {"+/8=", "\xfb\xff", nullptr},
        {"TWE", nullptr, "Invalid padding"},
        {"TQ=", nullptr, "Invalid padding"},
        {"TWFu=", nullptr, "Invalid padding"},
        {"TWFuT", nullptr, "Invalid input length: 5"},
        {"TW-u", nullptr, "Invalid symbol 45, offset 2."},
        {"TW=u", nullptr, "Invalid symbol 61, offset 2."},
        {"TR==", nullptr, "Invalid last symbol 82, offset 1."},
        {"TWF=", nullptr, "Invalid last symbol 70, offset 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decode_base64(c.text);
        if (c.bytes) {
            ASSERT_TRUE(decoded.ok()) << decoded.error().text;
            EXPECT_EQ(decoded.value(), c.bytes);
        } else {
            ASSERT_FALSE(decoded.ok());
            EXPECT_EQ(decoded.error().text, c.refusal);
        }
    }
    // The blanks and the line end around the text have to be dropped before decoding, as they are
    // not Base64 symbols.
    const auto written = write_binary_data_file("cert.p12", " AAEC/w== \n", std::nullopt);
    ASSERT_TRUE(written.ok()) << written.error().text;
    EXPECT_EQ(written.value(), data() / "certificates" / "cert.p12");
    // The length 4 is given because the data starts with a zero byte, at which a string built from
    // the bare literal would end.
    EXPECT_EQ(file_text(written.value()), std::string("\0\x01\x02\xff", 4));
    EXPECT_EQ(write_binary_data_file("cert.p12", "AAE", std::nullopt).error().text, "Invalid padding");
    // Here the Base64 is valid and the name is not, the reverse of the line above, so each refusal
    // has a single cause.
    EXPECT_EQ(write_binary_data_file("../cert.p12", "AAE=", std::nullopt).error().text, "invalid file name");
}

TEST_F(FileCommands, RevealingAFolderOrAMissingFileSaysItIsNotThere) {
    ShownFiles files;
    const fs::path file = folders.root() / "shown.adi";
    std::ofstream(file) << "x";
    ASSERT_TRUE(reveal_file(file.string(), files).ok());
    EXPECT_EQ(files.shown, std::vector<fs::path>{file});
    // The root is a picked folder and passes the path policy; it is refused because it is not a
    // file.
    EXPECT_EQ(reveal_file(folders.root().string(), files).error().text, "that file is not there");
    EXPECT_EQ(reveal_file((folders.root() / "gone").string(), files).error().text, "that file is not there");
    EXPECT_EQ(files.shown.size(), 1u);
}

TEST_F(FileCommands, TheConfigurationBackupGoesToTheSharedDocumentsFolder) {
    const auto first = save_config_backup("{\"a\":1}");
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_EQ(first.value().parent_path(), folders.home() / "Documents" / kSharedDocumentsFolderName);
    const std::string name = first.value().filename().string();
    // The fixed start has 15 characters and the ending 5, which leaves 13 for the part that
    // varies.
    EXPECT_TRUE(name.starts_with("decoder_config_") && name.ends_with(".json") && name.size() == 33) << name;
    EXPECT_EQ(file_text(first.value()), "{\"a\":1}");
}

TEST_F(FileCommands, OnlyPlainFileNamesAreWritten) {
    struct Case {
        const char* name;
        bool plain;
    };
    // Dots count at the start of a name: ".hidden" and ".." are refused, "my..log.adi" is fine. A
    // slash, a backslash or a colon is refused, while blanks and letters outside ASCII are
    // allowed.
    const Case cases[] = {
        {"", false},           {".hidden", false},     {"..", false},          {"a/b.adi", false},
        {"a\\b.adi", false},   {"c:log.adi", false},   {"/etc/passwd", false}, {"contest log.adi", true},
        {"my..log.adi", true}, {"wyr-2024.adi", true}, {"ÄÖ log", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_plain_file_name(c.name), c.plain);
        // The command is checked next to the bare name test, so a write that skipped that test
        // would show here.
        const auto written = write_data_file(c.name, "x", std::nullopt, false);
        if (c.plain) {
            ASSERT_TRUE(written.ok()) << written.error().text;
            EXPECT_EQ(written.value(), contests() / c.name);
            EXPECT_EQ(file_text(written.value()), "x");
        } else {
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error().text, "invalid file name");
        }
    }
    EXPECT_FALSE(fs::exists(folders.root() / "etc"));
}

TEST_F(FileCommands, ABlankOrMissingFolderMeansTheContestsFolderAndAGivenOneIsTrimmedAndCreated) {
    const fs::path chosen = folders.root() / "exports" / "2024";
    struct Case {
        std::optional<std::string> dir;
        fs::path folder;
    };
    // In the last row neither "exports" nor "2024" exists yet, so both levels have to be created.
    // Left untrimmed, its leading blanks would make the path a relative one, which the path policy
    // refuses.
    const Case cases[] = {
        {std::nullopt, contests()},
        {"", contests()},
        {" \t\n ", contests()},
        {"  " + chosen.string() + " ", chosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.value_or("(none)"));
        const auto written = write_data_file("log.adi", "text", c.dir, false);
        ASSERT_TRUE(written.ok()) << written.error().text;
        EXPECT_EQ(written.value(), c.folder / "log.adi");
        EXPECT_EQ(file_text(c.folder / "log.adi"), "text");
    }
}

TEST_F(FileCommands, WritingReplacesOrAppendsExactlyTheTextAndAppendCreatesAMissingFile) {
    const fs::path dir = folders.root() / "out";
    const auto first = write_data_file("run.adi", "header\r\n", dir.string(), /*append=*/true);
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_EQ(file_text(first.value()), "header\r\n");
    ASSERT_TRUE(write_data_file("run.adi", "<call:4>K1AB <eor>\r\n", dir.string(), true).ok());
    // The line ends must come back as \r\n, byte for byte: the text is written without
    // translation.
    EXPECT_EQ(file_text(first.value()), "header\r\n<call:4>K1AB <eor>\r\n");
    ASSERT_TRUE(write_data_file("run.adi", "new", dir.string(), false).ok());
    EXPECT_EQ(file_text(first.value()), "new");
    // An empty text is still a write and empties the file.
    ASSERT_TRUE(write_data_file("run.adi", "", dir.string(), false).ok());
    EXPECT_EQ(file_text(first.value()), "");
}

TEST_F(FileCommands, AFolderOrFileThatCannotBeWrittenAnswersTheSystemsText) {
    std::ofstream(folders.root() / "plain") << "a file, not a folder";
    const auto into_file = write_data_file("x.adi", "x", (folders.root() / "plain").string(), false);
    ASSERT_FALSE(into_file.ok());
    // The expected wording is taken from the system's error category, since the text of a system
    // error is not this program's to fix.
    EXPECT_EQ(into_file.error().text, std::make_error_code(std::errc::not_a_directory).message());
    // A folder stands where the file should go. The place itself is admitted, so the failure comes
    // from opening the file.
    fs::create_directories(folders.root() / "taken" / "x.adi");
    const auto over_folder = write_data_file("x.adi", "x", (folders.root() / "taken").string(), false);
    ASSERT_FALSE(over_folder.ok());
    EXPECT_EQ(over_folder.error().text, std::make_error_code(std::errc::is_a_directory).message());
}

TEST_F(FileCommands, AnUnchangedFileIsReadOnceAndThenAnsweredUnchanged) {
    const fs::path file = folders.root() / "other.adi";
    std::ofstream(file) << "<call:5>DL1AB<eor>";
    set_write_time(file, 1'700'000'000, 123);
    const auto first = read_log_file(file.string(), std::nullopt);
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_TRUE(first.value().changed);
    // 1'700'000'000 s times 1000 plus the 123 ms set above.
    EXPECT_EQ(first.value().mtime_ms, 1'700'000'000'123u);
    EXPECT_EQ(first.value().content, "<call:5>DL1AB<eor>");

    // The caller hands back the time it got last. When it still matches, the answer carries that
    // time and no content.
    const auto again = read_log_file(file.string(), first.value().mtime_ms);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value().changed);
    EXPECT_EQ(again.value().mtime_ms, first.value().mtime_ms);
    EXPECT_EQ(again.value().content, "");

    // Equality, not order: a file set back to an older copy is a change too.
    set_write_time(file, 1'600'000'000);
    const auto older = read_log_file(file.string(), first.value().mtime_ms);
    ASSERT_TRUE(older.ok());
    EXPECT_TRUE(older.value().changed);
    EXPECT_EQ(older.value().mtime_ms, 1'600'000'000'000u);
    EXPECT_EQ(older.value().content, "<call:5>DL1AB<eor>");

    set_write_time(file, -5);
    // Five seconds before 1970 would be -5000 ms, which the unsigned field cannot hold; 0 is
    // answered instead.
    EXPECT_EQ(read_log_file(file.string(), std::nullopt).value().mtime_ms, 0u) << "before 1970";
}

TEST_F(FileCommands, InvalidUtf8IsReplacedAndAMissingFileNamesItsPath) {
    const fs::path file = folders.root() / "latin1.adi";
    std::ofstream(file, std::ios::binary) << "<call:4>K1AB<name:4>J\xF6rg<eor>";
    // The byte F6 is a letter in Latin-1 but cannot stand before "rg" in UTF-8. It becomes the
    // replacement character U+FFFD, the three bytes EF BF BD, and the text around it stays as it
    // was.
    EXPECT_EQ(read_log_file(file.string(), std::nullopt).value().content,
              "<call:4>K1AB<name:4>J\xEF\xBF\xBDrg<eor>");

    const fs::path missing = folders.root() / "gone.adi";
    const auto read = read_log_file(missing.string(), std::nullopt);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text,
              missing.string() + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// The path written with %APPDATA%, as the program's earlier home wrote it, reads the file in
// this platform's data home; with APPDATA set it follows the variable.
TEST_F(FileCommands, EnvironmentVariablesInThePathAreExpandedAndAnErrorNamesTheExpandedPath) {
    ::unsetenv("APPDATA");
    ::setenv("QV_TEST_LOGS", (folders.root() / "logs").c_str(), 1);
    fs::create_directories(folders.data_home() / "other");
    fs::create_directories(folders.root() / "logs");
    // Each place holds a text of its own, so the content read shows which folder a path led to.
    std::ofstream(folders.data_home() / "other" / "log.adi") << "in the data home";
    std::ofstream(folders.root() / "logs" / "log.adi") << "in QV_TEST_LOGS";
    EXPECT_EQ(expand_env_vars("%APPDATA%/other"), (folders.data_home() / "other").string());
    EXPECT_EQ(read_log_file("%APPDATA%/other/log.adi", std::nullopt).value().content, "in the data home");
    EXPECT_EQ(read_log_file("%QV_TEST_LOGS%/log.adi", std::nullopt).value().content, "in QV_TEST_LOGS");
    EXPECT_EQ(read_log_file("%APPDATA%/none.adi", std::nullopt).error().text,
              (folders.data_home() / "none.adi").string() + ": " +
                  std::make_error_code(std::errc::no_such_file_or_directory).message());

    const fs::path roaming = folders.root() / "roaming";
    fs::create_directories(roaming / "other");
    std::ofstream(roaming / "other" / "log.adi") << "under APPDATA";
    ::setenv("APPDATA", roaming.c_str(), 1);
    // The same written path now leads to another file, so the variable has to be looked up at each
    // call and not remembered from the first.
    EXPECT_EQ(read_log_file("%APPDATA%/other/log.adi", std::nullopt).value().content, "under APPDATA");
    ::unsetenv("APPDATA");
    ::unsetenv("QV_TEST_LOGS");
}

// No row callback is passed, so rows that a statement answers are dropped. A failed ASSERT leaves
// this helper and not the test that called it.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

// The sibling program keeps its log open in write-ahead mode: a contact it just logged is in
// the "-wal" file while the main file still has its old time.
TEST_F(FileCommands, ASqliteLogIsReadAsAdifAndItsWriteAheadFileTimeCounts) {
    const fs::path file = folders.root() / "qso_log.SQLite3";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // With automatic checkpoints off, SQLite does not move new rows from the "-wal" file into the
    // main file by itself while the test runs.
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
             "CREATE TABLE qso_log (call TEXT, band TEXT, mode TEXT);");
    // Moves the new table into the main file and empties the "-wal" file, so that the contact
    // inserted below is all that the latter holds.
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
    // Set after the checkpoint, which writes to the main file and would give it a new time.
    set_write_time(file, 1'600'000'000);
    exec(db, "INSERT INTO qso_log VALUES ('JA1XYZ', '20m', 'FT8');");
    set_write_time(fs::path(file.string() + "-wal"), 1'700'000'000, 500);

    const auto read = read_log_file(file.string(), std::nullopt);
    ASSERT_TRUE(read.ok()) << read.error().text;
    // The later of the two times counts: the "-wal" file's, 100 million seconds and 500 ms after
    // the main file's.
    EXPECT_EQ(read.value().mtime_ms, 1'700'000'000'500u);
    // The contact stands in the "-wal" file alone, so finding it here shows that this file was
    // read too.
    EXPECT_EQ(read.value().content,
              std::string(log::kSiblingLogHeader) + "<call:6>JA1XYZ<band:3>20m<mode:3>FT8<eor>\n");
    EXPECT_FALSE(read_log_file(file.string(), 1'700'000'000'500u).value().changed);
    // Closed after the reads, because the last connection to close a write-ahead database folds
    // the "-wal" file into the main one and deletes it.
    sqlite3_close(db);

    // A "-wal" file older than the main file leaves the main file's time.
    const fs::path other = folders.root() / "old_wal.db";
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    exec(db, "CREATE TABLE qso (call TEXT);");
    sqlite3_close(db);
    // An empty file made by hand after the database is closed, so that SQLite has no part in it
    // and its time can be set freely.
    std::ofstream(other.string() + "-wal");
    set_write_time(other, 1'700'000'000);
    set_write_time(fs::path(other.string() + "-wal"), 1'600'000'000);
    EXPECT_EQ(read_log_file(other.string(), std::nullopt).value().mtime_ms, 1'700'000'000'000u);

    // Not a log database: the conversion's text is the failure.
    const fs::path broken = folders.root() / "broken.db";
    std::ofstream(broken) << "not a database at all, just some text long enough";
    const auto failed = read_log_file(broken.string(), std::nullopt);
    ASSERT_FALSE(failed.ok());
    // The expected text comes from calling the conversion directly, so read_log_file must pass its
    // failure on without adding to it.
    EXPECT_EQ(failed.error().text, log::dashboard_log_to_adif(broken.string()).error().text);
}

}  // namespace
}  // namespace wyr
