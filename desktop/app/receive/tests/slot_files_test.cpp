/*
 * Checks what a received slot leaves on disk: the folder a configured name resolves to, the lines
 * appended to ALL.TXT and the WAV recording. Each test first sets up a ScopedFolders, then builds
 * its expected paths from that object's root or from app_data_dir(), so the object has to outlive
 * the calls under test.
 */
#include "slot_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "files.hpp"
#include "test_support.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;

// 2023-11-14 22:13:30 UTC.
constexpr std::uint64_t kFileSlotMs = 1700000010000;

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(OutputFolder, EmptyAndRelativeNamesLieInTheDataFolderAndAbsoluteOnesAreUsedAsGiven) {
    testing::ScopedFolders folders;
    const fs::path data = app_data_dir().value();
    EXPECT_EQ(output_folder("").value(), data);
    EXPECT_EQ(output_folder("slots").value(), data / "slots");
    EXPECT_EQ(output_folder((folders.root() / "picked").string()).value(), folders.root() / "picked");
}

TEST(AllTxt, AppendsTheSlotsLinesToTheDataFolderWhenNoFolderIsSet) {
    testing::ScopedFolders folders;
    // The second call must add to the file rather than replace it, and the call with no lines must
    // not leave even a blank one.
    append_all_txt("", {"line one", "line two"});
    append_all_txt("", {"line three"});
    append_all_txt("", {});
    EXPECT_EQ(read_text(app_data_dir().value() / "ALL.TXT"), "line one\nline two\nline three\n");
}

TEST(AllTxt, AnUnwritableFolderCostsOnlyTheLines) {
    testing::ScopedFolders folders;
    // A plain file stands where the parent folder should be, so "logs" cannot be created below it.
    // The append must return normally, since an exception would fail the test.
    std::ofstream(folders.root() / "blocker") << "a file where the folder should be";
    append_all_txt((folders.root() / "blocker" / "logs").string(), {"lost"});
    EXPECT_FALSE(fs::exists(folders.root() / "blocker" / "logs"));
}

TEST(RecordSlot, WritesTheWholeSlotNamedByItsLabelWhenAsked) {
    testing::ScopedFolders folders;
    DecoderOpts opts = default_decoder_opts();
    opts.save_wavs = true;
    opts.wav_dir = "slots";
    const std::vector<float> slot(180000, 0.25f);
    record_slot(opts, kFileSlotMs, slot);
    const fs::path file = app_data_dir().value() / "slots" / "231114_221330.wav";
    ASSERT_TRUE(fs::exists(file));
    // 44 header bytes and 180000 samples of 2 bytes each: 44 + 360000.
    EXPECT_EQ(fs::file_size(file), 360044u);
}

TEST(RecordSlot, NothingIsRecordedWithoutBothTheSwitchAndAFolder) {
    testing::ScopedFolders folders;
    const std::vector<float> slot(1000, 0.25f);
    DecoderOpts opts = default_decoder_opts();
    opts.wav_dir = (folders.root() / "off").string();
    record_slot(opts, kFileSlotMs, slot);
    EXPECT_FALSE(fs::exists(folders.root() / "off"));
    opts.save_wavs = true;
    opts.wav_dir = "";
    record_slot(opts, kFileSlotMs, slot);
    EXPECT_FALSE(fs::exists(app_data_dir().value() / "231114_221330.wav"));
}

}  // namespace
}  // namespace wyr
