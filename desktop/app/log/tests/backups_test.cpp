// Daily and manual copies of the log and the rotation of the daily ones.
#include "backups.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <algorithm>
#include <fstream>

#include "duplicates.hpp"
#include "log_test_support.hpp"

namespace wyr::log {
namespace {

namespace fs = std::filesystem;
using testing::contact;
using testing::LogTest;

// 2024-01-15 12:00 UTC.
constexpr std::int64_t kNoon = 1'705'320'000'000;

// Each test starts with an open log and a folder path below the scoped root. The fixture does not
// create that folder: it appears once touch or a backup makes it. Copies are made at a time the
// test passes in, so their names are known beforehand, and the tests judge the rotation by the
// names left in the folder.
class Backups : public LogTest {
protected:
    Database db = open_log();
    fs::path folder = folders.root() / "Backups";

    // An empty log gets no daily copy, so tests that expect one add a contact first. A failed
    // ASSERT leaves only this helper; the test itself goes on.
    void add_one() { ASSERT_TRUE(insert_qso_if_new(db, contact("K1ABC")).ok()); }
    // Sorted because a directory iterator gives no fixed order. It throws when the folder does not
    // exist, so something must have made the folder before.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The content is no database: the rotation is tested on file names alone.
    void touch(const std::string& name) {
        fs::create_directories(folder);
        std::ofstream(folder / name) << "old";
    }
};

TEST_F(Backups, AnEmptyLogMakesNoCopyAndDeletesNothing) {
    // Sixteen files are two more than the rotation keeps, so a rotation that ran in spite of the
    // empty log would show in the count.
    for (int day = 1; day <= 16; ++day) touch(fmt::format("qso_log_2023-01-{:02}.sqlite3", day));
    const auto made = backup_daily(db, folder, kNoon);
    ASSERT_TRUE(made.ok());
    // An empty optional inside a successful result means that no copy was due, which is different
    // from a failure.
    EXPECT_FALSE(made.value());
    EXPECT_EQ(names().size(), 16u);
}

TEST_F(Backups, OneCopyADayThatIsACompleteDatabase) {
    add_one();
    const auto first = backup_daily(db, folder, kNoon);
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_EQ(first.value(), folder / "qso_log_2024-01-15.sqlite3");
    // One hour later is 13:00 of the same day, whose copy already exists.
    const auto again = backup_daily(db, folder, kNoon + 3'600'000);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());
    Database copy = testing::raw_connection(*first.value());
    EXPECT_EQ(testing::integer_of(copy, "SELECT COUNT(*) FROM qso_log"), 1);
    // Just before midnight UTC the copy carries that day, whatever the local zone.
    EXPECT_EQ(backup_daily(db, folder, kNoon + 12 * 3'600'000 - 1).value(), std::nullopt);
    // Noon plus 12 hours is exactly 00:00 on the 16th, one millisecond after the time checked
    // above, so a new copy is due.
    EXPECT_EQ(backup_daily(db, folder, kNoon + 12 * 3'600'000).value(),
              folder / "qso_log_2024-01-16.sqlite3");
}

TEST_F(Backups, TheRotationKeepsTheNewestFourteenDailyCopiesOnly) {
    add_one();
    for (int day = 1; day <= 14; ++day) touch(fmt::format("qso_log_2024-01-{:02}.sqlite3", day));
    touch("manual_qso_log_1700000000.sqlite3");
    touch("notes.txt");
    // The copy of the 15th makes fifteen daily files, so the oldest, that of the 1st, has to go.
    ASSERT_TRUE(backup_daily(db, folder, kNoon).ok());
    const auto left = names();
    EXPECT_EQ(
        std::count_if(left.begin(), left.end(), [](const std::string& n) { return is_backup_file_name(n); }),
        14);
    EXPECT_EQ(std::find(left.begin(), left.end(), "qso_log_2024-01-01.sqlite3"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), "qso_log_2024-01-15.sqlite3"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), "manual_qso_log_1700000000.sqlite3"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), "notes.txt"), left.end());
}

// Age is judged by name: "l" sorts after the digit "2", so the lettered file ranks as the newest
// of all. Of sixteen files, it and the thirteen dated 03 to 15 stay, while 01 and 02 go.
TEST_F(Backups, ALetteredNameSortsAfterTheDatesAndTakesAPlace) {
    add_one();
    for (int day = 1; day <= 14; ++day) touch(fmt::format("qso_log_2024-01-{:02}.sqlite3", day));
    touch("qso_log_latest.sqlite3");
    ASSERT_TRUE(backup_daily(db, folder, kNoon).ok());
    const auto left = names();
    EXPECT_NE(std::find(left.begin(), left.end(), "qso_log_latest.sqlite3"), left.end());
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](const std::string& n) { return n.starts_with("qso_log_2024"); }),
              13);
}

TEST_F(Backups, KeepingZeroKeepsOne) {
    add_one();
    touch("qso_log_2024-01-01.sqlite3");
    // A limit of 0 acts as 1, so the copy just made is not deleted by its own rotation.
    ASSERT_TRUE(backup_daily(db, folder, kNoon, 0).ok());
    EXPECT_EQ(names(), std::vector<std::string>{"qso_log_2024-01-15.sqlite3"});
}

// The path is bound to the statement, so quotes and SQL in a folder name are only a name.
TEST_F(Backups, AFolderNameWithQuotesIsOnlyAName) {
    add_one();
    folder = folders.root() / "O'Brien's \"log\"; DROP TABLE qso_log; --";
    const auto made = backup_manual(db, folder, kNoon);
    ASSERT_TRUE(made.ok()) << made.error().text;
    // The number in the name is the time in whole seconds, 1'705'320'000'000 / 1000.
    EXPECT_EQ(made.value(), folder / "manual_qso_log_1705320000.sqlite3");
    EXPECT_TRUE(fs::exists(made.value()));
    EXPECT_EQ(testing::integer_of(db, "SELECT COUNT(*) FROM qso_log"), 1);
}

TEST_F(Backups, ManualCopiesWithinOneSecondEachGetANameOfTheirOwn) {
    add_one();
    std::vector<std::string> names;
    // All three times fall in second 1705320000. The last one is earlier than the second, yet gets
    // _3: the suffix depends on the names already taken, not on the order of the times.
    for (const std::int64_t at : {kNoon, kNoon + 999, kNoon + 500}) {
        const auto made = backup_manual(db, folder, at);
        ASSERT_TRUE(made.ok()) << made.error().text;
        names.push_back(made.value().filename().string());
        Database copy = testing::raw_connection(made.value());
        EXPECT_EQ(testing::integer_of(copy, "SELECT COUNT(*) FROM qso_log"), 1);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"manual_qso_log_1705320000.sqlite3",
                                               "manual_qso_log_1705320000_2.sqlite3",
                                               "manual_qso_log_1705320000_3.sqlite3"}));
    // A time before 1970 must not put a minus sign in the name; -5 ms gives second 0.
    EXPECT_EQ(backup_manual(db, folder, -5).value().filename(), "manual_qso_log_0.sqlite3");
    EXPECT_FALSE(is_backup_file_name(names[1])) << "a manual copy never joins the daily rotation";
}

TEST_F(Backups, AFolderThatCannotBeMadeNamesIt) {
    add_one();
    // A regular file where a parent folder is needed makes creating the folder fail, whatever
    // rights the user has.
    std::ofstream(folders.root() / "file") << "x";
    const auto made = backup_manual(db, folders.root() / "file" / "Backups", kNoon);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().text, (folders.root() / "file" / "Backups").string() + ": Not a directory");
}

TEST(BackupFolder, TheDocumentsFolderElseTheDataHome) {
    wyr::testing::ScopedFolders folders;
    EXPECT_EQ(backup_dir().value(), folders.home() / "Documents" / "QuorvaneHamRadio" / "Backups");
}

}  // namespace
}  // namespace wyr::log
