/*
 * Drives the remote server over real HTTP on loopback and checks what a browser would see.
 * RemoteState starts, restarts and stops the server, the libcurl helpers log in and carry the
 * token in an X-Token header, and RecordingEvents keeps what the server hands to the application.
 * Messages are tested both ways: a send must come out as an event, and a push must come out of a
 * poll. The last tests compare served files with the built front end on disk.
 */
#include "remote_subsystem.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "remote_rules.hpp"
#include "remote_test_client.hpp"

namespace {

using nlohmann::json;
using namespace wyr::remote;
using namespace wyr::remote::testing;

// Stands in for the application's event sink. The mutex lets emit run on another thread than the
// one reading the list.
class RecordingEvents : public wyr::EventSink {
public:
    void emit(const std::string& event, const json& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(event, payload);
    }
    // Returns a copy, so a test can inspect the list while further events are added.
    std::vector<std::pair<std::string, json>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, json>> events_;  // guarded by mutex_
};

// Binding to port 0 makes the system choose an unused port. The probe closes on return, which
// leaves the number for the server to bind.
std::uint16_t free_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

// The commands' state with the server on loopback, as every test but the program's own binds it.
struct RemoteStateTest : ::testing::Test {
    RecordingEvents events;
    // Declared after events, so it is destroyed before the sink it was given.
    RemoteState state{events, [](RemoteOptions& o) { o.address = "127.0.0.1"; }};
    const std::uint16_t port = free_port();
};

TEST_F(RemoteStateTest, StartAnswersTheAddressAndTrimsThePin) {
    // Five characters as typed but three once trimmed: the minimum of 4 applies after the trim.
    const auto short_pin = state.start(port, " 123 ");
    ASSERT_FALSE(short_pin.ok());
    EXPECT_EQ(short_pin.error().text, "Choose a PIN of at least 4 characters.");
    EXPECT_EQ(get(port, "/api/ping").status, 0) << "no server left running";

    const auto address = state.start(port, "  4829 ");
    ASSERT_TRUE(address.ok()) << address.error().text;
    // The expected text depends on the machine: without a local address the answer holds a
    // placeholder in its place.
    const std::optional<std::string> local = local_ip_address();
    EXPECT_EQ(address.value(), local ? "http://" + *local + ":" + std::to_string(port)
                                     : "http://<this PC's address>:" + std::to_string(port));
    // Only the PIN given to start is trimmed. A login has to send the trimmed form exactly, so the
    // same spaces are refused here.
    EXPECT_EQ(post(port, "/api/login", R"({"pin":"  4829 "})").status, 401);
    EXPECT_EQ(post(port, "/api/login", R"({"pin":"4829"})").status, 200);
}

TEST_F(RemoteStateTest, RestartOnTheSamePortLogsBrowsersOut) {
    ASSERT_TRUE(state.start(port, "4829").ok());
    const std::string token = json::parse(post(port, "/api/login", R"({"pin":"4829"})").body)["token"];
    // Started again without a stop in between, so start itself has to end the running server
    // before binding.
    ASSERT_TRUE(state.start(port, "4829").ok()) << "the old server lets go of the port";
    // The PIN is unchanged, yet the old token gets 401: tokens belong to one run of the server.
    EXPECT_EQ(get(port, "/api/poll?after=0", {"X-Token: " + token}).status, 401);
    state.stop();
    EXPECT_EQ(get(port, "/api/ping").status, 0);
    // A second stop, with no server running, has to be harmless.
    state.stop();
}

TEST_F(RemoteStateTest, SendsBecomeRemoteInAndPushesReachPolls) {
    state.push("{}");  // no server: dropped
    EXPECT_FALSE(state.active());
    ASSERT_TRUE(state.start(port, "4829").ok());
    const std::string token = json::parse(post(port, "/api/login", R"({"pin":"4829"})").body)["token"];
    const std::string action = R"({"t":"act","name":"haltTx","args":[]})";
    EXPECT_EQ(post(port, "/api/send", action, {"X-Token: " + token}).status, 200);
    // Read straight after the reply, so the event must have been emitted before the server
    // answered the POST.
    const auto emitted = events.events();
    ASSERT_EQ(emitted.size(), 1U);
    EXPECT_EQ(emitted[0].first, "remote-in");
    EXPECT_EQ(emitted[0].second, json(action)) << "the text as a JSON string, unparsed";

    state.push(R"({"t":"deny","name":"callCq"})");
    // The sequence starts at 1 with this message, so the push made before the start took no number
    // and was not kept for later.
    EXPECT_EQ(get(port, "/api/poll?after=0", {"X-Token: " + token}).body,
              R"({"seq":1,"gap":false,"msgs":[{"t":"deny","name":"callCq"}]})");
    EXPECT_TRUE(state.active());
}

// Binary mode keeps line endings as they are for byte comparisons. A file that can't be opened
// reads as an empty string, hence the check for an empty index below.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(RemoteStateTest, ServesTheEmbeddedFrontEndMarked) {
    ASSERT_TRUE(state.start(port, "4829").ok());
    const std::string index = read_file(std::filesystem::path(WYR_UI_DIST_DIR) / "index.html");
    ASSERT_FALSE(index.empty());
    const Reply page = get(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, mark_index_page(index));
    // The marker comes directly after the head tag, so it is set before the scripts that follow
    // can look for it.
    EXPECT_NE(page.body.find("<head><script>window.__QV_REMOTE__=1</script>"), std::string::npos);
    EXPECT_EQ(get(port, "/log").body, page.body) << "a route of the application";

    // Every script the page loads comes back as built.
    const std::regex script(R"re(src="(/assets/[^"]+\.js)")re");
    // Takes the first match. The match results point into index, which must therefore outlive
    // them; group 1 is the path without its quotes.
    std::smatch found;
    ASSERT_TRUE(std::regex_search(index, found, script));
    const Reply js = get(port, found[1].str());
    EXPECT_EQ(js.status, 200);
    // The leading slash is dropped because joining an absolute path would replace the build
    // directory: "/assets/a.js" becomes "assets/a.js" below it.
    EXPECT_EQ(js.body, read_file(std::filesystem::path(WYR_UI_DIST_DIR) / found[1].str().substr(1)));
    EXPECT_EQ(get(port, "/assets/nothing-here.js").status, 404);
}

TEST(RemoteAssets, LookupByExactName) {
    for (const char* path : {"/index.html", "index.html", "//index.html"}) EXPECT_TRUE(remote_asset_lookup(path)) << path;
    // The lookup ignores leading slashes but does no routing: "/" is not turned into the index
    // page and a query string is not cut off, so callers have to do both.
    for (const char* path : {"/", "", "/index.html?x=1", "/index.htm", "/assets"})
        EXPECT_FALSE(remote_asset_lookup(path)) << path;
}

}  // namespace
