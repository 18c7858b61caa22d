/*
 * Checks the program log from the text of a single line up to the files on disk. The text tests
 * cover line breaks, the length limit and redaction; the file tests install a log with a chosen
 * clock into a test folder, write lines and compare whole files or tails, which the fixed time
 * makes exact. The last tests cover the mutex that breaks when its holder throws, the tags of
 * front-end lines, and the process-wide log with its panic lines.
 */
#include "applog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "test_support.hpp"
#include "wyr/redact.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// 2024-12-14 18:13:20.123 UTC.
constexpr std::int64_t kFixedUs = 1734200000123456;
// The same instant as kFixedUs, with its last three digits, the microseconds, cut off.
constexpr std::string_view kFixedStamp = "2024-12-14 18:13:20.123Z";

// Binary mode keeps the bytes exact; a file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the content can be read
// back at once. The parent folder must exist already, as ofstream does not create it.
void write_file(const fs::path& file, std::string_view content) {
    std::ofstream(file, std::ios::binary) << content;
}

std::string numbered_lines(std::string_view prefix, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += fmt::format("{}{}\n", prefix, i);
    return text;
}

// The clock answers microseconds, and each line gets the same stamp. The returned object is built
// in place, so the log need not be movable.
ProgramLog fixed_clock_log() {
    return ProgramLog([] { return kFixedUs; });
}

// A Windows line end is two characters and therefore leaves two spaces.
TEST(ProgramLogText, LineBreaksBecomeOneSpaceEach) {
    EXPECT_EQ(program_log_text("a\r\nb"), "a  b");
}

TEST(ProgramLogText, KeepsTheFirst600CharactersNotBytes) {
    std::string text;
    for (int i = 0; i < 700; ++i) text += "\xc3\xa9";  // é, two bytes each
    std::string expected;
    for (int i = 0; i < 600; ++i) expected += "\xc3\xa9";
    // 600 characters are 1200 bytes here; a limit counted in bytes would keep only 300 of them.
    EXPECT_EQ(program_log_text(text), expected);
}

TEST(ProgramLogText, SecretCrossingTheCutIsRemovedWhole) {
    // Cut first, only "john.doe@" would be left, which no rule recognises.
    std::string filler;
    for (int i = 0; i < 118; ++i) filler += "word ";  // 590 characters
    // The raw text has 610 characters, 590 of filler and 20 of address. Redacted first, it shrinks
    // to 599 and fits the limit of 600 without a cut.
    EXPECT_EQ(program_log_text(filler + "john.doe@example.com"), filler + "[removed]");
}

TEST(ProgramLogText, RemovesRegisteredSecrets) {
    register_known_secret("Zq9-bridge-token");
    EXPECT_EQ(program_log_text("hello Zq9-bridge-token!"), "hello [removed]!");
}

TEST(LogTimeStamp, FormatsUtcToTheMillisecond) {
    EXPECT_EQ(log_time_stamp(0), "1970-01-01 00:00:00.000Z");
    // The function takes milliseconds, hence the division.
    EXPECT_EQ(log_time_stamp(kFixedUs / 1000), kFixedStamp);
    // A leap day in a century year, with 7 milliseconds padded to three digits.
    EXPECT_EQ(log_time_stamp(951782400007), "2000-02-29 00:00:00.007Z");
}

TEST(ProgramLog, WritesTheExactLineFormat) {
    testing::ScopedFolders dir;
    ProgramLog log = fixed_clock_log();
    log.install(dir.root());
    // The message holds both a line break and a password, so the expected line shows that line()
    // cleans its text before writing it.
    log.line("rx", "decoded 12 in\n0.8 s password=hunter2");
    EXPECT_EQ(read_file(dir.root() / "logs" / "decoder.log"),
              fmt::format("{} [rx] decoded 12 in 0.8 s password=[removed]\n", kFixedStamp));
}

TEST(ProgramLog, TheLogAndItsFolderAreTheUsersOnly) {
    testing::ScopedFolders dir;
    const fs::path logs = dir.root() / "logs";
    for (const bool from_an_earlier_run : {false, true}) {
        // The second pass loosens the modes, as an earlier run could have left them; a log that
        // sets modes only on creating its files would fail here.
        if (from_an_earlier_run) {
            fs::permissions(logs, fs::perms(0755));
            fs::permissions(logs / "decoder.log", fs::perms(0644));
        }
        ProgramLog log = fixed_clock_log();
        log.install(dir.root());
        log.line("app", "start");
        EXPECT_EQ(fs::status(logs).permissions(), fs::perms::owner_all) << from_an_earlier_run;
        EXPECT_EQ(fs::status(logs / "decoder.log").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << from_an_earlier_run;
    }
}

TEST(ProgramLog, TimeBefore1970IsStampedAtTheEpoch) {
    testing::ScopedFolders dir;
    // Five seconds before the epoch, in microseconds.
    ProgramLog log([] { return std::int64_t{-5'000'000}; });
    log.install(dir.root());
    log.line("app", "x");
    EXPECT_EQ(read_file(dir.root() / "logs" / "decoder.log"), "1970-01-01 00:00:00.000Z [app] x\n");
}

TEST(ProgramLog, Keeps500PendingLinesAndWritesThemFirst) {
    testing::ScopedFolders dir;
    ProgramLog log = fixed_clock_log();
    // One line more than the 500 that are held before a folder is known. The surplus one, "early
    // 501", is dropped, not the oldest, so the beginning of a run survives.
    for (int i = 1; i <= 501; ++i) log.line("app", fmt::format("early {}", i));
    // Pending lines are not part of the tail.
    EXPECT_EQ(log.tail(10), "");
    log.install(dir.root());
    log.line("app", "after");

    const std::string tail = log.tail(1000);
    std::string expected;
    for (int i = 1; i <= 500; ++i) expected += fmt::format("{} [app] early {}\n", kFixedStamp, i);
    expected += fmt::format("{} [app] after", kFixedStamp);
    EXPECT_EQ(tail, expected);
}

TEST(ProgramLog, RotatesIntoTwoGenerationsOnceTheFilePassesOneMebibyte) {
    testing::ScopedFolders dir;
    const fs::path logs = dir.root() / "logs";
    fs::create_directories(logs);
    // Filled exactly to the limit. The size is compared before a line is written and only a larger
    // file rotates, so the first line still goes in and the second one triggers the rotation.
    write_file(logs / "decoder.log", std::string(kLogRotateBytes, 'a'));
    write_file(logs / "decoder.1.log", "older\n");
    write_file(logs / "decoder.2.log", "oldest\n");

    ProgramLog log = fixed_clock_log();
    log.install(dir.root());
    const std::string one_more = fmt::format("{} [tx] one more\n", kFixedStamp);
    log.line("tx", "one more");  // exactly at the limit: still taken
    EXPECT_EQ(fs::file_size(logs / "decoder.log"), kLogRotateBytes + one_more.size());
    EXPECT_EQ(read_file(logs / "decoder.1.log"), "older\n");
    log.line("tx", "fresh");

    EXPECT_EQ(read_file(logs / "decoder.log"), fmt::format("{} [tx] fresh\n", kFixedStamp));
    EXPECT_EQ(read_file(logs / "decoder.1.log"), std::string(kLogRotateBytes, 'a') + one_more);
    // Each generation moved up by one, and the "oldest" content is gone.
    EXPECT_EQ(read_file(logs / "decoder.2.log"), "older\n");
}

TEST(ProgramLog, RotatesAnOversizedFileFromAnEarlierRunAtTheFirstLine) {
    testing::ScopedFolders dir;
    const fs::path logs = dir.root() / "logs";
    fs::create_directories(logs);
    // One byte over the limit, and no older generations exist, so the rotation must also work when
    // there is nothing to move up.
    write_file(logs / "decoder.log", std::string(kLogRotateBytes + 1, 'a'));
    ProgramLog log = fixed_clock_log();
    log.install(dir.root());
    log.line("app", "start");
    EXPECT_EQ(fs::file_size(logs / "decoder.1.log"), kLogRotateBytes + 1);
    EXPECT_EQ(read_file(logs / "decoder.log"), fmt::format("{} [app] start\n", kFixedStamp));
}

TEST(ProgramLog, TailJoinsTheGenerationsOldestFirst) {
    testing::ScopedFolders dir;
    const fs::path logs = dir.root() / "logs";
    fs::create_directories(logs);
    write_file(logs / "decoder.2.log", "not utf-8 \xff\n");
    write_file(logs / "decoder.1.log", numbered_lines("one ", 120));
    write_file(logs / "decoder.log", numbered_lines("cur ", 250));
    ProgramLog log = fixed_clock_log();
    log.install(dir.root());

    const std::string tail = log.tail(300);
    // The current file supplies 250 of the 300 lines, so 50 come from the generation before it:
    // "one 71" to "one 120". Cutting off the length of the first 70 lines leaves just those.
    std::string expected = numbered_lines("one ", 120).substr(numbered_lines("one ", 70).size());
    expected += numbered_lines("cur ", 250);
    // A tail has no line break at its end.
    expected.pop_back();
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(log.tail(2), "cur 249\ncur 250");
}

TEST(ProgramLog, WithoutALogFolderLinesStayPendingAndTheTailIsEmpty) {
    testing::ScopedFolders dir;
    write_file(dir.root() / "not-a-folder", "x");
    ProgramLog log = fixed_clock_log();
    log.line("app", "kept");
    // A plain file stands where the folder should be, so no "logs" folder can be made below it;
    // install must put up with that and keep the pending line.
    log.install(dir.root() / "not-a-folder");
    log.line("app", "also kept");
    EXPECT_EQ(log.tail(10), "");

    // A later install with a usable folder brings out both lines in their order, without another
    // call of line().
    log.install(dir.root());
    EXPECT_EQ(log.tail(10), fmt::format("{0} [app] kept\n{0} [app] also kept", kFixedStamp));
}

TEST(ProgramLog, AFailureWhileMakingALineCostsOnlyThatLine) {
    testing::ScopedFolders dir;
    std::atomic<int> clock_calls = 0;
    ProgramLog log([&] {
        // Fails on the second reading only. That just the second line is lost also shows that the
        // clock is read once per line.
        if (++clock_calls == 2) throw std::runtime_error("clock failed");
        return kFixedUs;
    });
    log.install(dir.root());
    log.line("app", "first");
    log.line("app", "lost");  // must not escape
    log.line("app", "third");
    EXPECT_EQ(log.tail(10), fmt::format("{0} [app] first\n{0} [app] third", kFixedStamp));
}

TEST(BreakableMutex, AHolderLeavingByAnExceptionBreaksIt) {
    BreakableMutex mutex;
    EXPECT_TRUE(mutex.run_locked([] {}));
    // The exception still reaches the caller; the mutex does not swallow it.
    EXPECT_THROW(mutex.run_locked([] { throw std::runtime_error("holder failed"); }), std::runtime_error);
    bool ran = false;
    // From now on run_locked answers false without calling the function, so nobody works on state
    // a failed holder may have left half changed.
    EXPECT_FALSE(mutex.run_locked([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(ApplogTag, KeepsTwelveAsciiLettersAndDigits) {
    // Other characters are dropped, not replaced; if nothing remains, the tag falls back to "ui".
    EXPECT_EQ(applog_tag("ui-main.view!2"), "uimainview2");
    EXPECT_EQ(applog_tag(""), "ui");
    EXPECT_EQ(applog_tag("---"), "ui");
    EXPECT_EQ(applog_tag("abcdefghijklmnopqrst"), "abcdefghijkl");
    // Both bytes of each accented letter are dropped, which leaves the plain "t".
    EXPECT_EQ(applog_tag("\xc3\xa9t\xc3\xa9"), "t");
}

// The process's own log: applog_write and log_panic end up there.
TEST(ProcessLog, FrontEndLinesAndPanicsAreLogged) {
    testing::ScopedFolders dir;
    install_program_log(dir.root());
    applog_write("settings-view", "saved\nok");
    try {
        throw std::runtime_error("index out of range");
    } catch (...) {
        // Called inside the handler, where the exception in flight can still be read for its
        // message; the call after the block has none and logs "unknown failure".
        log_panic("decoder thread");
    }
    log_panic("outside a handler");

    // Three lines were logged since the install, so the tail holds just these. The last one is
    // checked without a line break because the tail ends there.
    const std::string tail = read_program_log_tail(3);
    EXPECT_THAT(tail, HasSubstr("[settingsview] saved ok\n"));
    EXPECT_THAT(tail, HasSubstr("[panic] decoder thread: index out of range\n"));
    EXPECT_THAT(tail, HasSubstr("[panic] outside a handler: unknown failure"));
    EXPECT_THAT(tail, Not(HasSubstr("\n\n")));
}

}  // namespace
}  // namespace wyr
