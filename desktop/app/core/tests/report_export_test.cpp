// The texts the operator sends to the developer, exactly as written, with every section
// redacted; and their export, which never replaces an earlier one and reports a written file
// even when it could not be opened.
#include "report_export.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "applog.hpp"
#include "test_support.hpp"
#include "wyr/redact.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;

// Binary mode leaves line ends untouched, so the comparison is byte for byte.
std::string read_report(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The logs folder has to exist before use_log writes into it, since an ofstream creates files but
// no folders. The member folders is built before the constructor's body runs, so its root is ready
// by then.
class ReportTexts : public ::testing::Test {
protected:
    ReportTexts() { fs::create_directories(logs()); }
    fs::path logs() const { return folders.root() / "logs"; }
    // Writes the files first and installs the log afterwards, so the program log starts on a
    // folder that already holds them. A second call replaces decoder.log; an empty older text
    // writes no decoder.1.log and leaves an existing one alone.
    void use_log(std::string_view current, std::string_view older = {}) {
        std::ofstream(logs() / "decoder.log", std::ios::binary) << current;
        if (!older.empty()) std::ofstream(logs() / "decoder.1.log", std::ios::binary) << older;
        install_program_log(folders.root());
    }
    testing::ScopedFolders folders;
};

// Notes each file it is asked to open and then fails, so a test can see both that the opening was
// tried and what the export makes of the failure.
class FailingOpener : public FileManager {
public:
    Result<> show_file(const fs::path&) override { return success(); }
    Result<> open_folder(const fs::path&) override { return success(); }
    Result<> open_file(const fs::path& file) override {
        opened.push_back(file);
        return Result<>::failure(ErrorCode::io, "No such file or directory");
    }
    std::vector<fs::path> opened;
};

constexpr std::string_view kCrashHeader =
    "decoder 1.3.10 program log (crash log)\n"
    "Sent by the user to the developer. Times are UTC. Passwords, keys, email addresses and similar are "
    "removed.\n"
    "Look for lines marked [panic], and for a gap before a line marked [app] start.\n\n";

// Returns an optional to match build_crash_log_text, whose answer is empty when there is nothing
// to send.
std::optional<std::string> crash_text(std::string_view log) {
    return fmt::format("{}{}", kCrashHeader, log);
}

// The older generation comes first, so the report reads in order of time although decoder.log is
// the current file. Redaction takes out the secret alone: the words around the password and the
// address stay readable.
TEST_F(ReportTexts, TheCrashLogIsTheHeaderAndEveryGenerationRedacted) {
    use_log("2025-03-14 08:15:02.000Z [app] start\n2025-03-14 08:15:03.000Z [rig] password: hunter2 sent\n",
            "2025-03-13 07:00:00.000Z [panic] decoder thread: mail op@example.org\n");
    EXPECT_EQ(build_crash_log_text(), crash_text("2025-03-13 07:00:00.000Z [panic] decoder thread: mail [removed]\n"
                                                 "2025-03-14 08:15:02.000Z [app] start\n"
                                                 "2025-03-14 08:15:03.000Z [rig] password: [removed] sent\n"));
}

TEST_F(ReportTexts, OneLogLineGivesFiveLinesAndABlankLogNone) {
    // This log lacks its final newline and the report adds one. Three header lines, one blank line
    // and this line make the five.
    use_log("2025-03-14 08:15:02.000Z [app] start");
    EXPECT_EQ(build_crash_log_text(), crash_text("2025-03-14 08:15:02.000Z [app] start\n"));
    // The file is not empty here, but it holds only blanks and line ends, which counts as no log.
    use_log(" \n\t\n");
    EXPECT_EQ(build_crash_log_text(), std::nullopt);
}

// The settings summary and the CAT log come from elsewhere; a secret that reached them, in a
// keyword's form or only known to the program, must still not leave the machine.
TEST_F(ReportTexts, TheDiagnosticLogRedactsTheSettingsSummaryTheRigTextAndTheLog) {
    std::string log;
    for (int i = 1; i <= 1000; ++i) log += fmt::format("2025-03-14 08:15:02.000Z [app] line {}\n", i);
    use_log(log);
    // In the summary this secret follows the word pin with neither a colon nor an equals sign, so
    // it stands for those the program knows only because they were registered. The other two,
    // xyzzy and abc123, are found by the keyword in front of them.
    register_known_secret("Planted-Secret-8841");
    const std::string summary = "connection=rigctld rigctld=127.0.0.1:4532 pin Planted-Secret-8841\nqrz_password=xyzzy";
    const std::string rig = "> F 14074000\n< RPRT 0 token=abc123\n\nRadio state now: not connected";
    const std::string text = diagnostics_log_text(summary, rig);
    // These three checks come before the comparison of the whole text, so a leak shows up as the
    // one secret that got through.
    EXPECT_EQ(text.find("Planted-Secret-8841"), std::string::npos);
    EXPECT_EQ(text.find("xyzzy"), std::string::npos);
    EXPECT_EQ(text.find("abc123"), std::string::npos);
    std::string tail;
    // Of the 1000 lines only the last 300 belong in the report: 701 to 1000.
    for (int i = 701; i <= 1000; ++i) tail += fmt::format("2025-03-14 08:15:02.000Z [app] line {}\n", i);
    tail.pop_back();
    EXPECT_EQ(text,
              "decoder 1.3.10 diagnostic log\n"
              "Sent by the user to the developer. Contains radio and program settings, frequencies and counts "
              "only (no password, no contact data). The program log at the end has passwords, keys and email "
              "addresses removed.\n"
              "Times are UTC.\n\n"
              "Settings:\nconnection=rigctld rigctld=127.0.0.1:4532 pin [removed]\nqrz_password=[removed]\n\n"
              "Log:\n> F 14074000\n< RPRT 0 token=[removed]\n\nRadio state now: not connected\n\n"
              "Program log (last 300 lines):\n" +
                  tail + "\n");
}

TEST_F(ReportTexts, AnExportNeverReplacesAnEarlierOneAndAFailedOpenerStillAnswersThePath) {
    // The program log has to be installed first, because the failed openings are looked for in it
    // at the end.
    use_log("2025-03-14 08:15:02.000Z [app] start\n");
    FailingOpener opener;
    std::vector<fs::path> saved;
    for (const char* text : {"first", "second", "third"}) {
        // The opener fails each time, yet the export succeeds: the file is written, and its path
        // is what the caller needs.
        const auto file = export_text_file("crash_log", text, opener);
        ASSERT_TRUE(file.ok()) << file.error().text;
        saved.push_back(file.value());
    }
    const fs::path documents = folders.home() / "Documents" / "QuorvaneHamRadio";
    // The opener was handed exactly the paths that were answered, once each and in the same order.
    EXPECT_EQ(opener.opened, saved);
    EXPECT_EQ(read_report(saved[0]), "first");
    EXPECT_EQ(read_report(saved[1]), "second");
    EXPECT_EQ(read_report(saved[2]), "third");
    for (const fs::path& file : saved) {
        EXPECT_EQ(file.parent_path(), documents);
        const std::string name = file.filename().string();
        EXPECT_TRUE(name.starts_with("crash_log_") && name.ends_with(".txt")) << name;
    }
    // The same second's second export is numbered beside the first.
    const std::string first = saved[0].stem().string();
    // The clock may move on to the next second between two exports. The names then differ by their
    // stamps and no number is added, so the suffix is checked only when both share a stamp.
    if (saved[1].stem().string().starts_with(first)) {
        EXPECT_EQ(saved[1].stem().string(), first + "_2");
    }
    // Since the answer does not mention the failed opening, the program log is where it must be
    // found.
    EXPECT_NE(read_program_log_tail(1).find("was saved but could not be opened: No such file or directory"),
              std::string::npos);
}

// The milliseconds are cut off, not rounded: 1741940102999 gives second 1741940102, which is
// 08:15:02 and not 08:15:03.
TEST(ReportFileNames, TheStampIsTheUtcSecond) {
    // 2025-03-14 08:15:02.999 UTC.
    EXPECT_EQ(report_file_name("crash_log", 1741940102999), "crash_log_250314_081502.txt");
    // Zero is the start of Unix time, 1 January 1970. The year keeps two digits and every other
    // field is padded to two.
    EXPECT_EQ(utc_file_stamp(0), "700101_000000");
}

}  // namespace
}  // namespace wyr
