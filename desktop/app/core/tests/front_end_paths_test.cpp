// The paths the page may name: the data folder, the shared documents folder, and what the user
// chose in a dialog, kept across restarts; everything else refused with a sentence.
#include "front_end_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "files.hpp"
#include "test_support.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;

// Every test gets its own instance and so its own temporary home and configuration folder; no list
// of choices carries over from one test to the next. Both helpers only work out paths and create
// nothing.
class FrontEndPaths : public ::testing::Test {
protected:
    testing::ScopedFolders folders;
    fs::path data() const { return folders.data_home() / kAppIdentifier; }
    fs::path documents() const { return folders.home() / "Documents" / kSharedDocumentsFolderName; }
};

TEST_F(FrontEndPaths, OnlyTheProgramsFoldersAndTheUsersChoicesAreAdmitted) {
    // The test never creates elsewhere, so the link made below points at a folder that does not
    // exist. What lies behind it must be refused all the same.
    const fs::path chosen_folder = folders.root() / "exports";
    const fs::path chosen_file = folders.root() / "elsewhere" / "log.adi";
    fs::create_directories(chosen_folder);
    // A chosen folder admits whatever lies below it, at any depth, while a chosen file admits
    // itself alone: log.adi passes and other.adi beside it does not.
    remember_picked_path(chosen_folder.string(), Picked::folder);
    remember_picked_path(chosen_file.string(), Picked::file);
    // A relative choice must open nothing: relative/ignored/x is still refused below.
    remember_picked_path("relative/ignored", Picked::folder);
    // A link inside an admitted folder that leads out of it does not admit what it leads to.
    fs::create_directories(data());
    fs::create_symlink(folders.root() / "elsewhere", data() / "link");

    struct Case {
        std::string path;
        const char* refusal;  // the start of the sentence, or null when admitted
    };
    // The path ending in -evil/x begins with the same letters as the data folder but names a
    // sibling, so folders have to be compared by whole path parts. The explicit length 4 in the
    // last case keeps the NUL and the b behind it, where a plain literal would end after /a.
    const Case cases[] = {
        {(data() / "contests" / "a.adi").string(), nullptr},
        {data().string(), nullptr},
        {data().string() + "/", nullptr},
        {(documents() / "report.txt").string(), nullptr},
        {(chosen_folder / "deep" / "x.adi").string(), nullptr},
        {chosen_file.string(), nullptr},
        {(data() / "." / "a.adi").string(), nullptr},
        {(folders.root() / "elsewhere" / "other.adi").string(), "\""},
        {(data() / "link" / "other.adi").string(), "\""},
        {(data() / ".." / "secrets").string(), "\""},
        {data().string() + "-evil/x", "\""},
        {"/etc/passwd", "\""},
        {"relative/ignored/x", "\"relative/ignored/x\" is not a full path"},
        {"log.adi", "\"log.adi\" is not a full path"},
        {"", "No file or folder was named."},
        {std::string(data().string()) + std::string("/a\0b", 4), "A file name may not hold a NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto admitted = admitted_path(c.path);
        if (!c.refusal) {
            ASSERT_TRUE(admitted.ok()) << admitted.error().text;
            // The answer is the tidied path, not the text as given: data/./a.adi comes back as
            // data/a.adi. A closing slash survives the tidying.
            EXPECT_EQ(admitted.value(), fs::path(c.path).lexically_normal());
        } else {
            // ASSERT leaves the test here when the path was admitted, because the next lines read
            // an error that would not exist.
            ASSERT_FALSE(admitted.ok());
            EXPECT_EQ(admitted.error().code, ErrorCode::invalid_argument);
            EXPECT_TRUE(admitted.error().text.starts_with(c.refusal)) << admitted.error().text;
        }
    }
    // For most refusals the table compares only the opening quote. The two full sentences are
    // pinned here, since a step upwards is explained differently from a path that lies outside.
    EXPECT_EQ(admitted_path("/etc/passwd").error().text,
              "\"/etc/passwd\" lies outside the folders this program may use: its data folder, the "
              "QuorvaneHamRadio folder in Documents, and the files and folders you chose in a dialog.");
    EXPECT_EQ(admitted_path((data() / ".." / "x").string()).error().text,
              "\"" + (data() / ".." / "x").string() + "\" steps up with \"..\": name the file or folder itself.");
}

TEST_F(FrontEndPaths, AFolderArgumentMayBeLeftOutOrBlank) {
    EXPECT_TRUE(admitted_folder_argument(std::nullopt).ok());
    EXPECT_TRUE(admitted_folder_argument(" \t").ok());
    // The blanks around the path must be cut off before it is judged: with its leading space the
    // text would not begin with a slash and would not be a full path.
    EXPECT_TRUE(admitted_folder_argument(" " + data().string() + " ").ok());
    EXPECT_FALSE(admitted_folder_argument("/tmp").ok());
    EXPECT_FALSE(admitted_folder_argument("logs").ok());
}

// The list lives in the configuration folder, so a choice made before a restart still counts,
// and it keeps only the newest choices.
TEST_F(FrontEndPaths, ChoicesAreKeptInTheConfigurationFolderNewestLast) {
    const fs::path first = folders.root() / "first";
    remember_picked_path(first.string(), Picked::folder);
    const fs::path list = folders.config_home() / kAppIdentifier / "picked_paths.json";
    ASSERT_TRUE(fs::exists(list));
    EXPECT_TRUE(admitted_path((first / "a").string()).ok());
    // With first already in the list, these make kMaxPickedPaths + 1 choices, one too many.
    // Exactly the oldest drops out, and f0 becomes the oldest one kept.
    for (std::size_t i = 0; i < kMaxPickedPaths; ++i)
        remember_picked_path((folders.root() / ("f" + std::to_string(i))).string(), Picked::file);
    EXPECT_FALSE(admitted_path((first / "a").string()).ok()) << "the oldest choice made way";
    EXPECT_TRUE(admitted_path((folders.root() / "f0").string()).ok());
    EXPECT_FALSE(admitted_path((folders.root() / "f0" / "below").string()).ok()) << "a chosen file is no folder";

    // The unnamed stream truncates the list and closes at the end of this statement, so the broken
    // text is on disk before the next call reads it.
    std::ofstream(list) << "{ broken";
    // A list that cannot be parsed counts as no choices at all, so even f0, admitted a moment ago,
    // is refused.
    EXPECT_FALSE(admitted_path((folders.root() / "f0").string()).ok());
    remember_picked_path(first.string(), Picked::folder);
    EXPECT_TRUE(admitted_path((first / "a").string()).ok()) << "a damaged list starts afresh";
}

}  // namespace
}  // namespace wyr
