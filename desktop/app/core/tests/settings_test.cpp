/*
 * Checks how save_settings and load_settings divide a settings document between settings.json and
 * a credential store. Saving puts the credentials into the store and blanks them in the file;
 * loading joins the two again and moves credentials found in an older file into the store. The
 * tests run against a store in memory that can be switched off, and one runs against the real
 * Secret Service. Others cover files that cannot be used, which are moved aside under a new name
 * and never overwritten.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include <nlohmann/json.hpp>

#include "credentials.hpp"
#include "files.hpp"
#include "json_reader.hpp"
#include "nested_json.hpp"
#include "test_support.hpp"
#include "wyr/tickets.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A store in memory that can be made to refuse every call.
class MemoryStore final : public CredentialStore {
public:
    // Open to the tests, which look entries up here or plant them without going through
    // save_settings. The transparent std::less<> lets find take a string_view without building a
    // string.
    std::map<std::string, std::string, std::less<>> entries;
    // While this is false every call fails with the text in kDown and leaves the entries as they
    // were.
    bool reachable = true;

public:
    // An absent entry is a success with an empty optional. Only a store that cannot be reached is
    // a failure, so callers can tell the two apart.
    Result<std::optional<std::string>> get(std::string_view name) override {
        if (!reachable) return Result<std::optional<std::string>>::failure(ErrorCode::io, kDown);
        const auto it = entries.find(name);
        if (it == entries.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<> set(std::string_view name, std::string_view secret) override {
        if (!reachable) return Result<>::failure(ErrorCode::io, kDown);
        entries[std::string(name)] = secret;
        return success();
    }
    Result<> remove(std::string_view name) override {
        if (!reachable) return Result<>::failure(ErrorCode::io, kDown);
        // Erasing a name that has no entry does nothing and still succeeds, so clearing a
        // credential that was never stored is no error.
        entries.erase(std::string(name));
        return success();
    }

private:
    static constexpr const char* kDown = "credential store is down";
};

// The credentials come in three kinds: filled ones such as qrz_pass, the empty qrz_key, and
// several left out altogether, such as lotw_user. The round trip depends on all three.
const Json kDocument = {
    {"station", {{"call", "DL1ABC"}, {"grid", "JO62"}, {"power_w", 100}}},
    {"services",
     {{"qrz_user", "dl1abc"},
      {"qrz_pass", "qrz-pass-1"},
      {"qrz_lookup", true},
      {"qrz_key", ""},
      {"lotw_pass", "lotw pass 2"},
      {"cluster_hosts", {"node.example:23"}}}},
    {"remote", {{"enabled", false}, {"port", 8765}, {"pin", "482913"}}},
    {"radio", {{"poll_s", 0.3}}},
    {"mode", "FT8"},
};

class Settings : public ::testing::Test {
protected:
    fs::path settings_file() const { return folders.config_home() / kAppIdentifier / "settings.json"; }
    std::string file_text(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Puts text on disk without save_settings, to stand for older or damaged files. The folder is
    // created here because no save has made it yet.
    void write_settings_file(std::string_view text) const {
        fs::create_directories(settings_file().parent_path());
        std::ofstream(settings_file(), std::ios::binary) << text;
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure, or when nothing is saved, it returns a null document, so the caller's own
    // comparison fails as well. A test that expects either outcome calls load_settings directly.
    Json loaded(CredentialStore& store) const {
        const auto answer = load_settings(store);
        EXPECT_TRUE(answer.ok()) << answer.error().text;
        EXPECT_TRUE(answer.ok() && answer.value().has_value());
        return answer.ok() && answer.value() ? Json::parse(*answer.value()) : Json();
    }

    testing::ScopedFolders folders;
    MemoryStore memory;
};

// A missing file is an ordinary first start: success without a document, not an error.
TEST_F(Settings, NothingSavedYetLoadsAsNull) {
    const auto answer = load_settings(memory);
    ASSERT_TRUE(answer.ok());
    EXPECT_FALSE(answer.value().has_value());
}

TEST_F(Settings, RoundTripKeepsTheDocumentButNoCredentialInTheFile) {
    ASSERT_TRUE(save_settings(kDocument.dump(), memory).ok());
    // Reads the file itself, since loading would fill the credentials in again and hide one left
    // behind. User names are blanked like passwords.
    const Json in_file = Json::parse(file_text(settings_file()));
    EXPECT_EQ(in_file["services"]["qrz_pass"], "");
    EXPECT_EQ(in_file["services"]["qrz_user"], "");
    EXPECT_EQ(in_file["remote"]["pin"], "");
    EXPECT_EQ(in_file["station"], kDocument["station"]);
    EXPECT_EQ(memory.entries.at("services.qrz_pass"), "qrz-pass-1");
    EXPECT_EQ(memory.entries.count("services.qrz_key"), 0u) << "an empty field has no entry";

    // Fields the document lacked come back empty: every credential is present.
    Json expected = kDocument;
    for (const char* key : {"qslmaster_key", "lotw_user", "eqsl_user", "eqsl_pass"}) {
        expected["services"][key] = "";
    }
    // Comparing whole documents also shows that nothing was lost or added besides the four empty
    // fields.
    EXPECT_EQ(loaded(memory), expected);
}

TEST_F(Settings, SecretsButNotUserNamesAreRemovedFromLogTexts) {
    Json document = kDocument;
    // No other test here uses these two values, so a removal below can only come from this save.
    document["services"]["qrz_user"] = "DL7SEC";
    document["services"]["qrz_pass"] = "Pw-only-in-this-test";
    ASSERT_TRUE(save_settings(document.dump(), memory).ok());
    // The user name is kept in the store like the password, but it is not treated as a secret in
    // log texts.
    EXPECT_EQ(redact_text("DL7SEC logged in with Pw-only-in-this-test", *known_secrets()),
              "DL7SEC logged in with [removed]");

    // Planted straight in the store and never saved, so only the load can have made it known to
    // the redaction.
    memory.entries["remote.pin"] = "pin-from-the-store";
    (void)loaded(memory);
    EXPECT_EQ(redact_text("pin-from-the-store", *known_secrets()), "[removed]");
}

TEST_F(Settings, EmptiedCredentialRemovesItsEntry) {
    ASSERT_TRUE(save_settings(kDocument.dump(), memory).ok());
    Json changed = kDocument;
    // An empty text means the credential is to be forgotten: its entry is removed, not overwritten
    // with an empty one.
    changed["services"]["lotw_pass"] = "";
    ASSERT_TRUE(save_settings(changed.dump(), memory).ok());
    EXPECT_EQ(memory.entries.count("services.lotw_pass"), 0u);
    EXPECT_EQ(loaded(memory)["services"]["lotw_pass"], "");
}

TEST_F(Settings, OlderFileCredentialsMoveIntoTheStore) {
    // The credentials stand in the file in plain text and the store is empty. The load itself does
    // the move, without a save.
    write_settings_file(R"({"services":{"lotw_user":"dl1abc","lotw_pass":"old-pass"},"mode":"FT4"})");
    const Json document = loaded(memory);
    EXPECT_EQ(document["services"]["lotw_pass"], "old-pass");
    EXPECT_EQ(document["remote"]["pin"], "") << "a missing group is added";
    EXPECT_EQ(memory.entries.at("services.lotw_pass"), "old-pass");
    // The load has rewritten the file: the password is blank there now, while settings that are no
    // credentials, such as mode, are kept.
    const Json in_file = Json::parse(file_text(settings_file()));
    EXPECT_EQ(in_file["services"]["lotw_pass"], "");
    EXPECT_EQ(in_file["mode"], "FT4");
}

TEST_F(Settings, WithoutAStoreOlderFileCredentialsStayWhereTheyAre) {
    const std::string older = R"({"services":{"lotw_pass":"old-pass"}})";
    write_settings_file(older);
    memory.reachable = false;
    EXPECT_EQ(loaded(memory)["services"]["lotw_pass"], "old-pass");
    // The file must stay exactly as it was. Blanking the password while the store refuses it would
    // destroy its only copy.
    EXPECT_EQ(file_text(settings_file()), older);
}

// A failing store does not stop the save. The file is written with blank credentials, and the
// store's own error is then answered, so the caller learns that the secrets were not kept.
TEST_F(Settings, WithoutAStoreTheRestIsSavedAndTheFailureAnswered) {
    memory.reachable = false;
    const auto saved = save_settings(kDocument.dump(), memory);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().text, "credential store is down");
    const Json in_file = Json::parse(file_text(settings_file()));
    EXPECT_EQ(in_file["services"]["qrz_pass"], "") << "never a plain-text fallback";
    EXPECT_EQ(in_file["remote"]["pin"], "");
    EXPECT_EQ(in_file["station"], kDocument["station"]);
}

TEST_F(Settings, WithoutAStoreEmptyCredentialsSaveCleanly) {
    // The store refuses removals too, so a save that answered every refused call as a failure
    // would not pass here.
    memory.reachable = false;
    const Json document = {{"station", {{"call", "DL1ABC"}}},
                           {"services", {{"qrz_pass", ""}, {"lotw_pass", ""}}},
                           {"remote", {{"pin", ""}}}};
    ASSERT_TRUE(save_settings(document.dump(), memory).ok()) << "nothing secret to store, nothing to report";
    EXPECT_EQ(Json::parse(file_text(settings_file()))["station"], document["station"]);
}

TEST_F(Settings, TextThatIsNotAnObjectComesBackAndEachIsKeptAside) {
    const fs::path folder = settings_file().parent_path();
    // The last two are valid JSON but not objects, and are treated like the broken first one. The
    // kept names count up: without a number, then 2, then 3.
    const std::pair<std::string, std::string> cases[] = {{"{not json", "settings.json.unreadable"},
                                                         {"[1,2]", "settings.2.json.unreadable"},
                                                         {"\"text\"", "settings.3.json.unreadable"}};
    for (const auto& [text, kept_as] : cases) {
        // The save does not judge such text, it writes it as it stands. The load then answers it
        // and moves the file aside, so each round starts without a settings file.
        ASSERT_TRUE(save_settings(text, memory).ok());
        EXPECT_EQ(file_text(settings_file()), text);
        const auto answer = load_settings(memory);
        ASSERT_TRUE(answer.ok());
        EXPECT_EQ(answer.value(), text) << "answered byte for byte";
        EXPECT_FALSE(fs::exists(settings_file()));
    }
    // Checked only after all three rounds, so a later file that replaced an earlier one would be
    // noticed.
    for (const auto& [text, kept_as] : cases) EXPECT_EQ(file_text(folder / kept_as), text) << kept_as;
}

TEST_F(Settings, ADocumentNestedBeyondTheLimitIsRefusedAndTheFileStaysLoadable) {
    ASSERT_TRUE(save_settings(kDocument.dump(), memory).ok());
    const std::string saved = file_text(settings_file());
    for (const int levels : {kMaxJsonDepth, 70000}) {
        // The object around the member deep is a level of its own: 256 levels inside it make 257,
        // one too many.
        const std::string deep = R"({"mode":"FT8","deep":)" + testing::nested_json(levels) + "}";
        const auto refused = save_settings(deep, memory);
        ASSERT_FALSE(refused.ok()) << levels;
        EXPECT_EQ(
            refused.error().text,
            "The settings were not saved. The document nests lists and objects deeper than 256 levels.");
        // The refusal comes before anything is written, so the settings saved earlier are still
        // there in full.
        EXPECT_EQ(file_text(settings_file()), saved);
    }
    EXPECT_EQ(loaded(memory)["station"], kDocument["station"]);

    // One level less, the whole document included, is saved and loads again.
    const std::string at_limit = R"({"mode":"FT8","deep":)" + testing::nested_json(kMaxJsonDepth - 1) + "}";
    ASSERT_TRUE(save_settings(at_limit, memory).ok());
    EXPECT_EQ(loaded(memory)["deep"], Json::parse(at_limit)["deep"]);
}

TEST_F(Settings, ADeepFileOnDiskIsMovedAsideNotRead) {
    const std::string deep = R"({"mode":"FT8","deep":)" + testing::nested_json(70000) + "}";
    write_settings_file(deep);
    const auto answer = load_settings(memory);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text,
              "The settings file nests lists and objects deeper than 256 levels. It was kept as "
              "settings.json.unreadable.");
    EXPECT_FALSE(fs::exists(settings_file()));
    // The += joins the ending to the file name itself, giving settings.json.unreadable; a slash
    // would have named a file inside a folder.
    EXPECT_EQ(file_text(fs::path(settings_file()) += ".unreadable"), deep);
    // With the file out of the way the failure does not repeat: the next load finds nothing saved.
    EXPECT_EQ(load_settings(memory).value(), std::nullopt);
}

TEST_F(Settings, FileThatIsNotUtf8FailsAndIsMovedAside) {
    // The byte f6 followed by a plain letter is no valid UTF-8 sequence, although the text is
    // well-formed JSON otherwise.
    write_settings_file("{\"station\":{\"name\":\"J\xf6rg\"}}");
    const auto answer = load_settings(memory);
    EXPECT_FALSE(answer.ok());
    EXPECT_FALSE(answer.error().text.empty());
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_TRUE(fs::exists(fs::path(settings_file()) += ".unreadable"));
    // The defaults the front end then saves do not destroy the old file.
    ASSERT_TRUE(save_settings(R"({"mode":"FT8"})", memory).ok());
    EXPECT_EQ(file_text(fs::path(settings_file()) += ".unreadable"), "{\"station\":{\"name\":\"J\xf6rg\"}}");
}

// The same contract against the system's real credential store.
class SettingsWithSecretService : public Settings {
protected:
    // A skip here keeps the test body from running, but GoogleTest still calls TearDown, which
    // therefore has to cope with a store that does not answer.
    void SetUp() override {
        if (const auto why = testing::secret_service_unreachable(store)) GTEST_SKIP() << *why;
    }
    // The real store outlives the temporary folders, so its entries have to be removed by hand.
    // Saving the document with every text in its groups emptied does that, because an empty
    // credential removes its entry. The result is dropped: after a skip there is nothing to clean
    // up.
    void TearDown() override {
        Json cleared = kDocument;
        for (auto& [group, values] : cleared.items()) {
            if (!values.is_object()) continue;
            for (auto& [key, value] : values.items()) {
                if (value.is_string()) value = "";
            }
        }
        (void)save_settings(cleared.dump(), store);
    }
    SecretServiceStore store;
};

TEST_F(SettingsWithSecretService, QrzPasswordLivesInTheStoreNotInTheFile) {
    ASSERT_TRUE(save_settings(kDocument.dump(), store).ok());
    EXPECT_EQ(store.get("services.qrz_pass").value(), "qrz-pass-1");
    // Searches the whole text and not just the one field, so a password written under another key
    // would be found too.
    EXPECT_EQ(file_text(settings_file()).find("qrz-pass-1"), std::string::npos);
    EXPECT_EQ(Json::parse(file_text(settings_file()))["services"]["qrz_pass"], "");

    const Json document = loaded(store);
    EXPECT_EQ(document["services"]["qrz_pass"], "qrz-pass-1");
    EXPECT_EQ(document["remote"]["pin"], "482913");
    EXPECT_EQ(document["station"], kDocument["station"]);
}

}  // namespace
}  // namespace wyr
