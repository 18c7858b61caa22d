// The WYRlog state: loading once, quarantine, saving, the key's place in the credential store,
// and the settings command's rules.
#include "wyrlog_state.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "logbook_test_support.hpp"

namespace wyr::logbook {
namespace {

using namespace testing;

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

class WyrlogStateTest : public ::testing::Test {
protected:
    WyrlogState make() { return WyrlogState(test_setup(folder, store, clock)); }
    DataFolder folder;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    ManualClock clock;
};

TEST_F(WyrlogStateTest, NoFileAndNoKeyGiveTheEmptyStatus) {
    WyrlogState state = make();
    EXPECT_EQ(state.status(), (Json{{"enabled", false}, {"server", "https://wyrlog.example"}, {"has_key", false},
                                   {"key_tail", ""}, {"queued", 0}, {"sent", 0}, {"blocked", false},
                                   {"last_error", ""}}));
    EXPECT_FALSE(std::filesystem::exists(folder.file()));
}

TEST_F(WyrlogStateTest, AnUnreadableFileIsMovedAsideNeverOverAnEarlierOne) {
    for (const char* text : {"{}", " "}) {
        write_text(folder.file(), text);
        WyrlogState state = make();
        EXPECT_EQ(state.status()["queued"], 0);
        ASSERT_TRUE(state.set(true, "", std::string("wyr_0123456789abcdefghij")).ok());
    }
    EXPECT_EQ(file_text(folder.path() / "wyrlog.json.unreadable"), "{}");
    EXPECT_EQ(file_text(folder.path() / "wyrlog.2.json.unreadable"), " ");
    EXPECT_TRUE(read_wyrlog_file(file_text(folder.file())).ok());
}

TEST_F(WyrlogStateTest, AFileThatCannotBeReadBlocksEverySave) {
    // A folder where the file belongs cannot be read as one, whoever runs the test.
    std::filesystem::create_directory(folder.file());
    WyrlogState state = make();
    EXPECT_NE(state.status()["last_error"].get<std::string>().find("could not be read"), std::string::npos);
    ASSERT_TRUE(state.set(true, "", std::string("wyr_0123456789abcdefghij")).ok());
    EXPECT_TRUE(state.queue(log::QsoDto{.call = "K1ABC"}));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file()));
    EXPECT_TRUE(std::filesystem::is_empty(folder.file()));
}

TEST_F(WyrlogStateTest, AnOlderFilesKeyMovesToTheStoreAndStaysInTheFileUntilItCan) {
    const std::string older =
        R"({"enabled":true,"server":" ","key":"wyr_older0123456789abcdef","queue":[],"sent":3,"blocked":false})";
    store->locked = true;
    write_text(folder.file(), older);
    {
        WyrlogState state = make();
        EXPECT_EQ(state.status()["key_tail"], "cdef");
        EXPECT_EQ(state.status()["server"], "https://wyrlog.example");
        // The locked store refused it: the file still holds it, and no key entry was emptied.
        EXPECT_EQ(read_wyrlog_file(file_text(folder.file())).value().key, "wyr_older0123456789abcdef");
        store->locked = false;
        EXPECT_TRUE(state.queue(log::QsoDto{.call = "K1ABC"}));
        EXPECT_EQ(store->entries.at(std::string(kWyrlogKeyEntry)), "wyr_older0123456789abcdef");
        EXPECT_EQ(read_wyrlog_file(file_text(folder.file())).value().key, "");
    }
    WyrlogState reloaded = make();
    EXPECT_EQ(reloaded.status()["key_tail"], "cdef");
    EXPECT_EQ(reloaded.status()["queued"], 1);
    EXPECT_EQ(reloaded.status()["sent"], 3);
}

TEST_F(WyrlogStateTest, ALockedStoreIsNeverEmptiedAndTheFileIsStillWritten) {
    store->entries[std::string(kWyrlogKeyEntry)] = "wyr_kept0123456789abcdefgh";
    store->locked = true;
    WyrlogState state = make();
    ASSERT_TRUE(state.set(true, "", std::nullopt).ok());
    EXPECT_TRUE(std::filesystem::exists(folder.file()));
    store->locked = false;
    EXPECT_EQ(store->entries.at(std::string(kWyrlogKeyEntry)), "wyr_kept0123456789abcdefgh");
    // A key given while the store is locked is used, kept out of the file, and stored later.
    store->locked = true;
    ASSERT_TRUE(state.set(true, "", std::string("wyr_new00123456789abcdefgh")).ok());
    EXPECT_TRUE(state.queue(log::QsoDto{.call = "K1ABC"}));
    EXPECT_EQ(read_wyrlog_file(file_text(folder.file())).value().key, "");
    EXPECT_EQ(read_wyrlog_file(file_text(folder.file())).value().queue.size(), 1u);
    store->locked = false;
    EXPECT_TRUE(state.queue(log::QsoDto{.call = "K2ABC"}));
    EXPECT_EQ(store->entries.at(std::string(kWyrlogKeyEntry)), "wyr_new00123456789abcdefgh");
}

TEST(WyrlogServerAddress, IsTrimmedAndCheckedAsTyped) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"  HTTPS://Log.Example/// ", "HTTPS://Log.Example"},
        {"", "https://wyrlog.example"},
        {"///", "https://wyrlog.example"},
        {"http://log.example", std::nullopt},
        {"https://log example", std::nullopt},
        {"log.example", std::nullopt},
    };
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(normalised_server(given, "https://wyrlog.example"), stored);
    }
}

TEST(WyrlogKeyTail, CountsCharactersNotBytes) {
    EXPECT_EQ(key_tail("abcd"), "");
    EXPECT_EQ(key_tail("abcdefgh"), "efgh");
    EXPECT_EQ(key_tail("xäöüß"), "äöüß");
    EXPECT_EQ(key_tail(""), "");
}

TEST_F(WyrlogStateTest, OnlyADifferentKeyClearsTheBlockAndTheError) {
    write_text(folder.file(), R"({"enabled":true,"server":"","key":"","queue":[],"sent":0,"blocked":true})");
    store->entries[std::string(kWyrlogKeyEntry)] = "wyr_same0123456789abcdefgh";
    WyrlogState state = make();
    EXPECT_EQ(state.set(true, "", std::string("  wyr_same0123456789abcdefgh ")).value()["blocked"], true);
    EXPECT_EQ(state.set(true, "", std::nullopt).value()["blocked"], true);
    const Json changed = state.set(true, "", std::string("wyr_other123456789abcdefgh")).value();
    EXPECT_EQ(changed["blocked"], false);
    EXPECT_EQ(changed["key_tail"], "efgh");
    EXPECT_FALSE(state.set(true, "http://plain.example", std::nullopt).ok());
    EXPECT_EQ(state.status()["server"], "https://wyrlog.example");
    EXPECT_EQ(file_text(folder.file()).find("wyr_other"), std::string::npos);
}

TEST_F(WyrlogStateTest, TheQueueKeepsTheNewestAtItsLimitAndSaysSo) {
    WyrlogSetup setup = test_setup(folder, store, clock);
    setup.limits.queue_limit = 3;
    WyrlogState state(setup);
    EXPECT_FALSE(state.queue(log::QsoDto{.call = "OFF"}));
    ASSERT_TRUE(state.set(true, "", std::string("wyr_0123456789abcdefghij")).ok());
    for (const char* call : {"A1A", "B1B", "C1C", "D1D", "E1E"}) EXPECT_TRUE(state.queue(log::QsoDto{.call = call}));
    const SavedWyrlog saved = read_wyrlog_file(file_text(folder.file())).value();
    ASSERT_EQ(saved.queue.size(), 3u);
    EXPECT_EQ(saved.queue.front().call, "C1C");
    EXPECT_EQ(saved.queue.back().call, "E1E");
    EXPECT_NE(state.status()["last_error"].get<std::string>().find("2 of its oldest"), std::string::npos);
}

}  // namespace
}  // namespace wyr::logbook
