/*
 * Checks how the program finds its folders, reads and replaces config files, keeps unreadable
 * files aside and expands variables in text. The file tests work in the folders of a ScopedFolders
 * object and redirect lookups by changing environment variables. Failures are provoked with real
 * obstacles, such as a file where a folder is needed or a size limit, and the folder is then
 * listed to show that nothing was left behind.
 */
#include "files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "test_support.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;
using testing::ScopedFolders;

// Sorted because a directory iterator promises no order. Hidden names are listed too, so a
// leftover temporary file would show whatever it is called.
std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own folders
// object.
class Files : public ::testing::Test {
protected:
    ScopedFolders folders;
    fs::path config() const { return folders.config_home() / kAppIdentifier; }
};

TEST_F(Files, FoldersFollowTheXdgVariablesAndAreCreated) {
    const auto data = app_data_dir();
    ASSERT_TRUE(data.ok()) << data.error().text;
    EXPECT_EQ(data.value(), folders.data_home() / kAppIdentifier);
    EXPECT_TRUE(fs::is_directory(data.value()));
    const auto conf = config_dir();
    ASSERT_TRUE(conf.ok()) << conf.error().text;
    EXPECT_EQ(conf.value(), config());
    EXPECT_TRUE(fs::is_directory(conf.value()));
}

TEST_F(Files, WithoutXdgVariablesTheHomeFoldersAreUsed) {
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    // An unset variable and one holding a relative path both lead to the default below the home
    // folder.
    EXPECT_EQ(app_data_dir().value(), folders.home() / ".local/share" / kAppIdentifier);
    EXPECT_EQ(config_dir().value(), folders.home() / ".config" / kAppIdentifier);
}

TEST_F(Files, AFolderThatCannotBeCreatedIsAnError) {
    // A regular file stands where the data folder should be, so no folder can be created below it,
    // not even by root.
    std::ofstream(folders.root() / "file") << "x";
    ::setenv("XDG_DATA_HOME", (folders.root() / "file").c_str(), 1);
    const auto data = app_data_dir();
    ASSERT_FALSE(data.ok());
    EXPECT_FALSE(data.error().text.empty());
}

TEST_F(Files, SharedDocumentsFolderFollowsTheUserDirsFile) {
    EXPECT_EQ(shared_documents_dir().value(), folders.home() / "Documents" / "QuorvaneHamRadio");
    fs::create_directories(folders.config_home());
    std::ofstream(folders.config_home() / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    const auto shared = shared_documents_dir();
    ASSERT_TRUE(shared.ok()) << shared.error().text;
    // The $HOME in the file is replaced by the home folder, and the shared folder is created below
    // the result.
    EXPECT_EQ(shared.value(), folders.home() / "Dokumente" / "QuorvaneHamRadio");
    EXPECT_TRUE(fs::is_directory(shared.value()));
}

TEST_F(Files, ReadConfigFileTellsMissingFromUnreadable) {
    const auto missing = read_config_file("shared_log_id.txt");
    // A missing file is a success without a value; only one that exists but cannot be used is an
    // error.
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value().has_value());

    ASSERT_TRUE(write_config_file("shared_log_id.txt", "abc-123\n").ok());
    EXPECT_EQ(read_config_file("shared_log_id.txt").value(), "abc-123\n");

    fs::create_directories(config() / "folder.json");
    EXPECT_FALSE(read_config_file("folder.json").ok());
    // The byte f6 is a letter in Latin-1 but not valid UTF-8, so the file is refused although its
    // bytes can be read.
    std::ofstream(config() / "latin1.json", std::ios::binary) << "{\"name\":\"J\xf6rg\"}";
    EXPECT_FALSE(read_config_file("latin1.json").ok());
}

TEST_F(Files, WriteReplacesTheFileAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(write_config_file("settings.json", "old").ok());
    ASSERT_TRUE(write_config_file("settings.json", "new").ok());
    EXPECT_EQ(read_config_file("settings.json").value(), "new");
    EXPECT_EQ(folder_names(config()), std::vector<std::string>{"settings.json"});
}

TEST_F(Files, FailedWriteKeepsTheOldFileAndRemovesTheTemporaryFile) {
    ASSERT_TRUE(write_config_file("settings.json", "old content").ok());
    // A file size limit makes the write itself fail, also for root.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignoring it makes
    // the write return an error instead.
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // 1000 bytes exceed the limit of 16. The limit applies to the whole process, so it is lifted
    // right after this call, before an assertion may write its report.
    const auto written = write_config_file("settings.json", std::string(1000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);

    ASSERT_FALSE(written.ok());
    EXPECT_FALSE(written.error().text.empty());
    EXPECT_EQ(read_config_file("settings.json").value(), "old content");
    EXPECT_EQ(folder_names(config()), std::vector<std::string>{"settings.json"});
}

TEST_F(Files, FailedRenameKeepsTheTarget) {
    // A file cannot be renamed onto a folder, so the write gets as far as the last step and fails
    // there.
    fs::create_directories(config() / "busy.json" / "inside");
    EXPECT_FALSE(write_config_file("busy.json", "x").ok());
    EXPECT_TRUE(fs::is_directory(config() / "busy.json" / "inside"));
    EXPECT_EQ(folder_names(config()), std::vector<std::string>{"busy.json"});
}

TEST_F(Files, EachUnreadableFileIsKeptAsideNextToTheEarlierOnes) {
    fs::create_directories(config());
    const std::pair<std::string, std::string> copies[] = {{"first", "wyrlog.json.unreadable"},
                                                          {"second", "wyrlog.2.json.unreadable"},
                                                          {"third", "wyrlog.3.json.unreadable"}};
    for (const auto& [text, kept_as] : copies) {
        std::ofstream(config() / "wyrlog.json") << text;
        // The first copy takes the plain name, later ones get a number before the extension,
        // starting at 2. The move takes the original away, so each round writes it anew.
        EXPECT_EQ(move_aside_unreadable(config() / "wyrlog.json"), config() / kept_as);
    }
    for (const auto& [text, kept_as] : copies) {
        std::ifstream in(config() / kept_as);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << kept_as;
    }
    EXPECT_EQ(move_aside_unreadable(config() / "wyrlog.json"), std::nullopt) << "nothing left to move";
}

struct ExpandCase {
    const char* text;
    const char* expected;
};

TEST(ExpandEnvVars, ReplacesOnlyReferencesToExistingVariables) {
    ::setenv("QV_TEST_K", "value", 1);
    ::unsetenv("QV_TEST_NONE");
    // In "%QV_TEST_NONE%QV_TEST_K%" the first name is unknown, so its text stays, but the percent
    // sign after it can still open the next reference. That gives "%QV_TEST_NONE" followed by
    // "value".
    const ExpandCase cases[] = {
        {"no percent sign", "no percent sign"},
        {"%QV_TEST_K%/logs", "value/logs"},
        {"a%QV_TEST_K%b%QV_TEST_K%", "avaluebvalue"},
        {"%QV_TEST_NONE%", "%QV_TEST_NONE%"},
        {"100% sure", "100% sure"},
        {"%%", "%%"},
        {"%QV_TEST_NONE%QV_TEST_K%", "%QV_TEST_NONEvalue"},
        {"%A=B%", "%A=B%"},
    };
    for (const ExpandCase& c : cases) EXPECT_EQ(expand_env_vars(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace wyr
