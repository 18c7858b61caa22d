// The update check's three steps and the usage ping, against a local HTTPS server with a CA
// made for the test; the program's own TLS checks stay on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "https_fake.hpp"
#include "update_check.hpp"
#include "usage_ping.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::HttpsFake;
using testing::Reply;

// The addresses of the three steps, in the order they are tried; a step that yields no version
// hands on to the next.
constexpr const char* kApi = "/wp-json/wyr/v1/updates/decoder";
constexpr const char* kVersionFile = "/quorvane-decoder/version.json";
constexpr const char* kProductPage = "/quorvane-decoder/";

// The test's CA as the only one trusted, and a server showing a certificate it signed.
class LocalSite : public ::testing::Test {
protected:
    std::string site() const { return server.url(""); }

private:
    // Declared before the server because members are built in order of declaration and the
    // server's initializer takes its certificate from this CA. They are destroyed in reverse, so
    // the server goes first.
    testing::TrustedCa trusted_;

protected:
    HttpsFake server{trusted_.ca.leaf({"127.0.0.1"})};
};

std::optional<Reply> none() {
    return std::nullopt;
}

struct UpdateCase {
    const char* name;
    // A step left empty is routed as a 404, so a case spells out just the replies that matter to
    // it.
    std::optional<Reply> api, version_file, product_page;
    // A null "notes" and a missing one mean different things: null goes with a version that was
    // found, missing with none found.
    json answer;  // the page's UpdateInfo, "url" aside
};

TEST_F(LocalSite, TheUpdateCheckTriesItsThreeStepsInOrder) {
    const UpdateCase cases[] = {
        {"the API lists the program by slug, any case; notes only for the running version",
         Reply::json(R"([{"slug":"Decoder","version":" v1.4.0 ","whatsNew":"a\r\nb "}])"), none(), none(),
         {{"current", "1.3.10"}, {"latest", "1.4.0"}, {"available", true}, {"notes", nullptr}}},
        {"the running version with its notes",
         Reply::json(R"({"decoder":{"version":"1.3.10","notes":"Fixed the waterfall.\nFaster."}})"), none(), none(),
         {{"current", "1.3.10"}, {"latest", "1.3.10"}, {"available", false}, {"notes", "Fixed the waterfall.\nFaster."}}},
        {"1.3.10.0 is no newer, and not the same text", Reply::json(R"({"version":"1.3.10.0","notes":"x"})"), none(),
         none(), {{"current", "1.3.10"}, {"latest", "1.3.10.0"}, {"available", false}, {"notes", nullptr}}},
        {"an older one", Reply::json(R"({"version":"1.3.9"})"), none(), none(),
         {{"current", "1.3.10"}, {"latest", "1.3.9"}, {"available", false}, {"notes", nullptr}}},
        {"an error status moves on to the version file", Reply::with_status(500),
         Reply::json(R"({"version":"  V1.5  "})"), none(),
         {{"current", "1.3.10"}, {"latest", "1.5"}, {"available", true}, {"notes", nullptr}}},
        {"a page that is not JSON, and a 404, move on to the product page", Reply::html(),
         Reply::with_status(404), Reply::html("<h1>Quorvane Decoder 1.6.0</h1> (was decoder 1.5.9)"),
         {{"current", "1.3.10"}, {"latest", "1.6.0"}, {"available", true}, {"notes", nullptr}}},
        {"a version file without a version", Reply::json("[]"), Reply::json(R"({"version":"1.4.0-beta"})"),
         Reply::html("no version here"), {{"current", "1.3.10"}, {"latest", nullptr}, {"available", false}}},
        {"nothing answers", Reply::with_status(404), Reply::with_status(404), Reply::with_status(404),
         {{"current", "1.3.10"}, {"latest", nullptr}, {"available", false}}},
        {"a redirect to https is followed", Reply::redirect("/moved"), none(), none(),
         {{"current", "1.3.10"}, {"latest", "2.0.0"}, {"available", true}, {"notes", nullptr}}},
    };
    // Set once outside the loop, which replaces just the three step addresses; the last case is
    // redirected here.
    server.route("/moved", Reply::json(R"({"version":"2.0.0"})"));
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case sets all three addresses, so no reply of the case before is left on the
        // server.
        for (const auto& [target, reply] : {std::pair{kApi, c.api}, std::pair{kVersionFile, c.version_file},
                                            std::pair{kProductPage, c.product_page}})
            server.route(target, reply.value_or(Reply::with_status(404)));
        const ordered_json info = update_info(check_update_blocking(site(), 2s), "https://maker.example/quorvane-decoder/");
        json expected = c.answer;
        expected["url"] = "https://maker.example/quorvane-decoder/";
        // Converted from ordered_json to json so that the order of the keys plays no part in the
        // comparison.
        EXPECT_EQ(json(info), expected);
        EXPECT_EQ(info.contains("notes"), expected.contains("notes"));
    }
    // The requests of the whole loop are looked at together, including the one that followed the
    // redirect.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.at("user-agent"), "WYRDecoder/decoder/1.3.10");
    }
}

// A redirect to plain http is refused, a body that comes too late is given up at the time-out;
// either way the next step answers.
TEST_F(LocalSite, AnInsecureRedirectOrASlowAnswerMovesOnToTheNextStep) {
    server.route(kVersionFile, Reply::json(R"({"version":"1.7.0"})"));
    // Host and port stay the same and just the scheme changes, so the refusal has to come from the
    // plain http.
    server.route(kApi, Reply::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/plain"));
    server.route("/plain", Reply::json(R"({"version":"9.9.9"})"));
    EXPECT_EQ(check_update_blocking(site(), 2s)->latest, "1.7.0");
    for (const auto& request : server.requests()) EXPECT_NE(request.target, "/plain");

    Reply slow = Reply::json(R"({"version":"8.0.0"})");
    // The 3 s delay outlasts the 1 s time-out of the call below. The version file is still asked
    // after that, so the time-out cannot be a budget for the whole check.
    slow.delay_before_headers = 3s;
    server.route(kApi, slow);
    EXPECT_EQ(check_update_blocking(site(), 1s)->latest, "1.7.0");
}

TEST(UpdateCheck, WithoutASiteNothingIsAskedAndNothingFound) {
    EXPECT_EQ(check_update_blocking(""), std::nullopt);
    const ordered_json info = update_info(std::nullopt, "");
    // Comparing the dumped text also pins the order of the keys. "notes" is absent because no
    // version was found.
    EXPECT_EQ(info.dump(), R"({"current":"1.3.10","latest":null,"available":false,"url":""})");
}

TEST(UpdateHelpers, ProgramEntriesAreFoundWhereTheMakerMayPutThem) {
    struct Case {
        const char* json;
        const char* latest;  // null: none
        const char* notes;
    };
    // The first entry matching by name, slug or program decides, even if it has no version: the
    // second case finds nothing although a later entry offers 2.0. Lists are looked for under
    // "data" and "items" but not under "programs". An entry whose version does not parse, such as
    // "x", gives way to the version beside it. Of several notes fields the first usable one
    // counts, so blank "whats_new" falls through to "changes", and notes that are a list are
    // ignored.
    const Case cases[] = {
        {R"([{"name":"decoder","version":"1.4"},{"slug":"decoder","version":"2.0"}])", "1.4", nullptr},
        {R"([{"slug":"decoder"},{"slug":"decoder","version":"2.0"}])", nullptr, nullptr},
        {R"([{"program":"Quorvane Decoder","version":"3.1","notes":"n","release_notes":"r"}])", "3.1", "n"},
        {R"({"programs":[{"slug":"decoder","version":"1.4"}]})", nullptr, nullptr},
        {R"({"data":[{"slug":"decoder","version":"1.4"}]})", "1.4", nullptr},
        {R"({"items":{"programmes":{"decoder":{"version":"1.8","whats_new":"  ","changes":"c"}}}})", "1.8", "c"},
        {R"({"decoder":{"version":"x"},"version":"1.5.0"})", "1.5.0", nullptr},
        {R"({"version":"1.4.0-beta"})", nullptr, nullptr},
        {R"({"version":"1.4","notes":["a list"]})", "1.4", nullptr},
        {R"("1.4")", nullptr, nullptr},
        {R"({})", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto found = find_program_entry(json::parse(c.json));
        if (!c.latest) {
            EXPECT_EQ(found.has_value(), false);
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->latest, c.latest);
        // The same placeholder on both sides lets missing notes be compared without building a
        // string from a null pointer.
        EXPECT_EQ(found->notes.value_or("(none)"), c.notes ? c.notes : "(none)");
    }
    // Notes are cut to 4000, so 1000 of these letters are lost.
    const std::string long_notes(5000, 'n');
    EXPECT_EQ(release_notes_text(json{{"notes", long_notes}})->size(), 4000u);
}

TEST(UpdateHelpers, VersionsParseCompareAndAreFoundInAPage) {
    // One leading v of either case, spaces around a part and a plus sign are accepted. Of the
    // refused texts, 4294967296 is one more than a 32-bit part can hold, and the last ones have an
    // empty part.
    EXPECT_EQ(parse_version("V2. 1 .+3"), (std::vector<std::uint32_t>{2, 1, 3}));
    for (const char* bad : {"1.-2", "1.2.3a", "4294967296", "", "1..2", "1.2."})
        EXPECT_EQ(parse_version(bad), std::nullopt) << bad;
    // True means the first version is newer than the second. Parts are compared as numbers, so
    // 1.10 beats 1.9, and missing parts count as zero, so 1.3 and 1.3.0 are equal in both
    // directions. A text that does not parse is not newer.
    EXPECT_TRUE(compare_versions("1.3.10", "1.3.9"));
    EXPECT_TRUE(compare_versions("1.10", "1.9"));
    EXPECT_FALSE(compare_versions("1.3", "1.3.0"));
    EXPECT_FALSE(compare_versions("1.3.0", "1.3"));
    EXPECT_FALSE(compare_versions("x", "1.0"));
    // The number has to follow the program's name directly: 1.3.12 is passed over because
    // "version" stands between. The result is rebuilt from the parsed numbers, which is why
    // 1.03.10 comes out as 1.3.10.
    EXPECT_EQ(extract_version("Decoder version 1.3.12 and decoder 1.4.1"), "1.4.1");
    EXPECT_EQ(extract_version("decoder v2.0"), std::nullopt);
    EXPECT_EQ(extract_version("decoder 1.3.10."), "1.3.10");
    EXPECT_EQ(extract_version("DECODER 1.03.10"), "1.3.10");
}

TEST_F(LocalSite, ThePingPostsItsBodyWithItsUserAgent) {
    // The error status must not matter to the sender; the test looks at what arrived.
    server.route("/wp-json/wyr/v1/ping", Reply::with_status(500));
    // Locale and state are both longer than the ping allows. The body below shows them cut to 12
    // and 8 characters: "sr-Latn-RS-u" and "alive-an".
    const auto body = ping_body("0f8fad5b-d9cb-469f-a165-70867728950e", "sr-Latn-RS-u-nu-latn", "alive-and-well");
    ASSERT_TRUE(body.has_value());
    send_ping_blocking(site(), *body, 2s);
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/wp-json/wyr/v1/ping");
    EXPECT_EQ(request.headers.at("user-agent"), "QuorvaneDecoder/1.3.10");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.body,
              R"({"app":"decoder","install_id":"0f8fad5b-d9cb-469f-a165-70867728950e","version":"1.3.10",)"
              R"("os":"linux","locale":"sr-Latn-RS-u","state":"alive-an"})");
    send_ping_blocking("", *body, 2s);
    // Still the one request from before, so the call with an empty site sent nothing.
    EXPECT_EQ(server.requests().size(), 1u) << "no site, no ping";
}

TEST(UsagePing, OnlyAValidInstallationIdIsSent) {
    // An id has 8 to 64 characters, each an ASCII letter, a digit or a hyphen; the pairs here sit
    // on either side of both limits.
    EXPECT_TRUE(ping_body(std::string(64, 'a'), "", "start").has_value());
    EXPECT_FALSE(ping_body(std::string(65, 'a'), "", "start").has_value());
    EXPECT_TRUE(ping_body("abcd-123", "", "start").has_value());
    EXPECT_FALSE(ping_body("abcd-12", "", "start").has_value());
    EXPECT_FALSE(ping_body("abcd_1234", "", "start").has_value());
    // The literal is split because a hex escape takes in all hex digits that follow, and would
    // otherwise swallow the 1234.
    EXPECT_FALSE(ping_body("abcd\xc3\xa9" "1234", "", "start").has_value());
    EXPECT_EQ((*ping_body("abcd-1234", "", "start"))["locale"], "");
    // Each letter here takes two bytes. A cut at 12 bytes would leave six of them, while the
    // expected text keeps twelve.
    EXPECT_EQ((*ping_body("abcd-1234", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "start"))["locale"],
              "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")
        << "characters, not bytes";
}

}  // namespace
}  // namespace wyr
