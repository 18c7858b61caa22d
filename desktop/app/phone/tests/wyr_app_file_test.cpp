// "wyr_app.json": what loading makes of each kind of file, where the secrets go, and that a save
// killed half-way leaves a whole file.
#include "wyr_app_file.hpp"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "phone_test_support.hpp"
#include "wyr/remote/wire.hpp"

namespace wyr::phone {
namespace {

using nlohmann::json;
using testing::Harness;

// 32 bytes become 44 base64 characters, the last of them "=". The fixed fill makes it easy to tell
// this key from one made at random.
const std::string kKey32 = remote::base64_encode(std::vector<std::uint8_t>(32, 7));
const std::string kPhonePublic = remote::base64_encode(std::vector<std::uint8_t>(32, 9));

// Loads the harness's record; answers the saved identity.
Saved load(Harness& h) {
    // The record loads only once, so a second call answers what is in memory and does not see a
    // file changed since.
    return h.app->locked([&](WyrAppRecord& r) {
        h.app->load_saved(r);
        return r.saved;
    });
}

// nlohmann's default object keeps its keys sorted, so the expected lists are alphabetical whatever
// the order in the file.
std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(WyrAppFile, AFirstStartMakesAndSavesAWholeIdentityWithItsSecretsInTheStore) {
    Harness h;
    const Saved saved = load(h);
    const json file = h.file_json();
    EXPECT_EQ(keys_of(file), (std::vector<std::string>{"account_email", "decoder_secret", "device_id",
                                                       "keypair_secret", "paired", "relay_url"}));
    // "dec-" is 4 characters and 12 random bytes make 24 hex digits, together 28.
    EXPECT_EQ(file["device_id"].get<std::string>().size(), 28u);
    EXPECT_EQ(file["device_id"].get<std::string>().rfind("dec-", 0), 0u);
    // The keys for the secrets stay in the file with empty values; the values themselves are in
    // the store.
    EXPECT_EQ(file["keypair_secret"], "");
    EXPECT_EQ(file["decoder_secret"], "");
    EXPECT_EQ(file["relay_url"], std::string(kDefaultRelayUrl));
    EXPECT_EQ(file["account_email"], "");
    // Searched in the raw text because this is about the layout as written, which a parsed file no
    // longer shows.
    EXPECT_NE(h.folder.text().find("\"paired\": []"), std::string::npos);
    EXPECT_EQ(h.credentials.entry(kKeypairSecretEntry), saved.keypair_secret);
    EXPECT_EQ(saved.keypair_secret.size(), 44u);
    EXPECT_TRUE(usable_keypair_secret(saved.keypair_secret));
    struct stat info {};
    ASSERT_EQ(::stat(h.folder.file().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: reading and writing for the
    // owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    const auto snapshot = h.app->locked([](WyrAppRecord& r) { return remote::snapshot_json(r.service.link_status()); });
    EXPECT_EQ(snapshot["state"], "off");
    EXPECT_EQ(snapshot["max_arm_secs"], 300);
}

// Each case gets a harness of its own, with the store still holding the secrets of the lost
// identity. Whatever the damage, the result must be the same: the old text kept aside, a new
// identity in the file, and neither old secret still in use.
TEST(WyrAppFile, DamagedFilesAreCopiedAsideAndReplacedByAFreshIdentity) {
    const std::string phone = R"({"app_device_id":"app-1","public":")" + kPhonePublic + R"("})";
    // Some of these are valid to a plain parser. nlohmann, for one, keeps the last of two equal
    // keys without complaint, so "dec-b" would pass for the identity unless the loader looks for
    // doubles, inside a phone's entry as well.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"null", "null"},
        {"a number", "42"},
        {"broken JSON", R"({"device_id": "dec-aa")"},
        {"a doubled key", R"({"device_id":"dec-a","device_id":"dec-b"})"},
        {"text after the object", R"({"device_id":"dec-a"} x)"},
        {"a wrong type", R"({"device_id":5})"},
        {"null for a text", R"({"relay_url":null})"},
        {"a paired phone without its key", R"({"paired":[{"app_device_id":"app-1"}]})"},
        {"paired not a list", R"({"paired":{}})"},
        {"a doubled key inside a phone", R"({"paired":[{"app_device_id":"a","app_device_id":"b","public":"x"}]})"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        Harness h;
        // The secrets of the identity that the damaged file named.
        h.credentials.entries[std::string(kKeypairSecretEntry)] = kKey32;
        h.credentials.entries[std::string(kDecoderSecretEntry)] = "dsec-of-the-lost-identity";
        h.folder.write(text);
        const Saved saved = load(h);
        // The copy must match byte for byte, the empty file included.
        EXPECT_EQ(read_file_bytes(h.folder.path / kWyrAppUnreadableName), text);
        EXPECT_FALSE(h.credentials.entry(kDecoderSecretEntry));  // the new identity is not linked
        // The key left in the store belonged to the lost identity, so the new one must not take it
        // over.
        EXPECT_NE(h.credentials.entry(kKeypairSecretEntry), kKey32);
        EXPECT_EQ(h.file_json()["device_id"], saved.device_id);
        EXPECT_EQ(saved.device_id.size(), 28u);
        EXPECT_TRUE(saved.paired.empty());
        // The operator is told, in the program log and in the page's log.
        EXPECT_TRUE(h.events.wait_for("wyrapp-log", [](const json& text) {
            return text.get<std::string>().find("wyr_app.json.unreadable") != std::string::npos;
        }));
    }
}

// These files can all be read, so what is usable is kept, the rest is filled in, and nothing is
// copied aside.
TEST(WyrAppFile, RepairsKeepWhatIsThereAndFillInWhatIsMissing) {
    struct Case {
        std::string name;
        json file;
        std::function<void(const Saved&, const json& written)> check;
    };
    // The keys of 31, 32 and 33 bytes all encode to 44 characters and differ only in their
    // padding: "==", "=" and none. The length of the text cannot tell them apart, so the decoded
    // size has to be checked.
    const std::vector<Case> cases = {
        {"only a relay address", {{"relay_url", "wss://example.net/ws"}},
         [](const Saved& s, const json& f) {
             EXPECT_EQ(s.relay_url, "wss://example.net/ws");
             EXPECT_EQ(f["relay_url"], "wss://example.net/ws");
             EXPECT_EQ(s.device_id.size(), 28u);
             // One key was in the file; after the repair all six are written.
             EXPECT_EQ(f.size(), 6u);
         }},
        {"an extra key", {{"device_id", "dec-1"}, {"relay_url", "wss://r/ws"}, {"keypair_secret", kKey32}, {"later", 1}},
         [](const Saved& s, const json& f) {
             EXPECT_EQ(s.device_id, "dec-1");
             // A key that the program does not know is dropped when the file is written again.
             EXPECT_FALSE(f.contains("later"));
         }},
        {"a key without its closing =", {{"device_id", "dec-1"}, {"keypair_secret", kKey32.substr(0, 43)}},
         [](const Saved& s, const json&) {
             EXPECT_EQ(s.device_id, "dec-1");
             EXPECT_TRUE(usable_keypair_secret(s.keypair_secret));
             // The first 43 of 44 characters leave out the padding. Such a text is not completed
             // but replaced by a new key.
             EXPECT_NE(s.keypair_secret, kKey32);
         }},
        {"a key of 31 bytes",
         {{"device_id", "dec-1"}, {"keypair_secret", remote::base64_encode(std::vector<std::uint8_t>(31, 7))}},
         [](const Saved& s, const json&) { EXPECT_TRUE(usable_keypair_secret(s.keypair_secret)); }},
        {"a key of 33 bytes",
         {{"device_id", "dec-1"}, {"keypair_secret", remote::base64_encode(std::vector<std::uint8_t>(33, 7))}},
         [](const Saved& s, const json&) { EXPECT_TRUE(usable_keypair_secret(s.keypair_secret)); }},
        {"secrets of an older file in the clear",
         {{"device_id", "dec-1"}, {"keypair_secret", kKey32}, {"decoder_secret", "dsec-older-file-1234"},
          {"relay_url", "wss://r/ws"}, {"account_email", "op@example.net"}},
         [](const Saved& s, const json& f) {
             EXPECT_EQ(s.keypair_secret, kKey32);
             EXPECT_EQ(s.decoder_secret, "dsec-older-file-1234");
             // Secrets found in the clear are taken over into the store and blanked in the file.
             EXPECT_EQ(f["keypair_secret"], "");
             EXPECT_EQ(f["decoder_secret"], "");
             EXPECT_EQ(f["account_email"], "op@example.net");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.folder.write(c.file.dump());
        const Saved saved = load(h);
        c.check(saved, h.file_json());
        // Holds for each case, whether the key was kept or newly made: the store has it, and the
        // last check finds it nowhere in the file.
        EXPECT_EQ(h.credentials.entry(kKeypairSecretEntry), saved.keypair_secret);
        EXPECT_FALSE(std::filesystem::exists(h.folder.path / kWyrAppUnreadableName));
        EXPECT_EQ(h.folder.text().find(saved.keypair_secret), std::string::npos);
    }
}

// The other side of the repairs: a whole file with its secrets in the store is used as it is and
// not written again.
TEST(WyrAppFile, TheSecretsComeBackFromTheStoreAndEachPhonesSeqIsKept) {
    Harness h;
    h.credentials.entries[std::string(kKeypairSecretEntry)] = kKey32;
    h.credentials.entries[std::string(kDecoderSecretEntry)] = "dsec-linked-5678";
    h.folder.write(json{{"device_id", "dec-1"},
                        {"keypair_secret", ""},
                        {"decoder_secret", ""},
                        {"paired", {{{"app_device_id", "app-1"}, {"public", kPhonePublic}, {"name", " Pixel "}, {"last_seq", 41}}}},
                        {"relay_url", "wss://r/ws"},
                        {"account_email", ""}}
                       .dump());
    const std::string before = h.folder.text();
    const Saved saved = load(h);
    EXPECT_EQ(saved.keypair_secret, kKey32);
    EXPECT_EQ(saved.decoder_secret, "dsec-linked-5678");
    // Compared as text, so a rewrite with the same values but another layout would show as well.
    EXPECT_EQ(h.folder.text(), before);  // nothing to repair, nothing written
    ASSERT_EQ(saved.paired.size(), 1u);

    // A second store over the same folder and credentials reads the file for itself, so the 41
    // below comes from disk and not from the record.
    IdentityStore store([&]() -> Result<std::filesystem::path> { return h.folder.path; }, h.credentials);
    (void)store.load_identity();
    EXPECT_EQ(store.load("app-1"), 41u);
    ASSERT_TRUE(store.save("app-1", 42));
    // Read back at once: the new number is on disk when `save` returns, not only in memory.
    EXPECT_EQ(h.file_json()["paired"][0]["last_seq"], 42);
    // Saving a number leaves the rest of the phone's entry as it was, the spaces around the name
    // included.
    EXPECT_EQ(h.file_json()["paired"][0]["name"], " Pixel ");
    // The snapshot shows the trimmed name.
    const json snapshot = h.app->locked([](WyrAppRecord& r) { return json(remote::snapshot_json(r.service.link_status())); });
    EXPECT_EQ(snapshot["paired"][0]["name"], "Pixel");
}

TEST(WyrAppFile, AStoreThatFailsIsShownAndNeverPushesASecretIntoTheFile) {
    Harness h;
    // Set before loading, so the store already refuses when the key from the file should move into
    // it.
    h.credentials.failing = true;
    h.folder.write(json{{"device_id", "dec-1"}, {"keypair_secret", kKey32}, {"relay_url", "wss://r/ws"}}.dump());
    const Saved saved = load(h);
    EXPECT_EQ(saved.keypair_secret, kKey32);  // kept in memory for this run
    // The key is blanked although the store refused it: losing it after this run is preferred to
    // leaving it in the clear.
    EXPECT_EQ(h.file_json()["keypair_secret"], "");
    EXPECT_FALSE(h.app->save_saved(saved));  // the identity is not whole on disk
}

TEST(WyrAppFile, AFolderThatCannotBeWrittenLeavesTheOldFile) {
    Harness h;
    const Saved saved = load(h);
    const std::string before = h.folder.text();
    // Without write permission on the folder no new file can be made in it and none renamed into
    // place.
    ASSERT_EQ(::chmod(h.folder.path.c_str(), 0500), 0);
    Saved changed = saved;
    changed.account_email = "new@example.net";
    // Kept in a variable so that the permissions are given back before anything is checked;
    // otherwise the folder could not be emptied.
    const bool written = h.app->save_saved(changed);
    ::chmod(h.folder.path.c_str(), 0700);
    // Root is not bound by permission bits, so for root the write may succeed.
    if (::geteuid() != 0) EXPECT_FALSE(written);
    if (::geteuid() != 0) EXPECT_EQ(h.folder.text(), before);
}

TEST(WyrAppFile, AKillDuringSavesLeavesTheOldOrTheNewFileWhole) {
    testing::TempFolder folder;
    // The number in the device id also sets the length of the address, so two halves of different
    // saves would not fit together. For n = 9 the id is "dec-9" and the length is 2000 + 9 % 7 =
    // 2002.
    const auto saved_with = [](int n) {
        Saved s;
        s.device_id = "dec-" + std::to_string(n);
        s.relay_url = "wss://r/ws";
        s.account_email = std::string(static_cast<std::size_t>(2000 + n % 7), 'a');
        return s;
    };
    // The rounds share one folder, so from the second on the child replaces the file left by the
    // kill before it.
    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            testing::MemoryCredentials credentials;
            IdentityStore store([&]() -> Result<std::filesystem::path> { return folder.path; }, credentials);
            // The loop has no end, so the child does not return into the test or remove the
            // folder; only the kill stops it.
            for (int n = 0;; ++n) (void)store.save_identity(saved_with(n));
        }
        // Until the child has written a few times.
        while (!std::filesystem::exists(folder.file())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // 5, 12, 19, 26 and 33 ms, so that the kills fall at different points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        ::kill(child, SIGKILL);
        // Waiting for the child makes sure that it is gone, and with it any write, before the file
        // is read.
        int status = 0;
        ::waitpid(child, &status, 0);
        // Reads the text as it stands, without the repairs that loading would make.
        const auto read = read_saved_file(folder.text());
        ASSERT_TRUE(read.ok()) << folder.text();
        const Saved& s = read.value().saved;
        ASSERT_EQ(s.device_id.rfind("dec-", 0), 0u);
        // Skips the four characters of "dec-" to get the number back, then works out the address
        // that belongs to it.
        EXPECT_EQ(s.account_email, saved_with(std::stoi(s.device_id.substr(4))).account_email);
    }
}

}  // namespace
}  // namespace wyr::phone
