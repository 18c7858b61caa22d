/*
 * Drives a cluster client over loopback TCP against a scripted node, and checks its spot store and
 * closing texts directly. Each socket test gives a script to the node's own thread, connects to
 * its port and polls until the spots or the status show the result. The script writes captured
 * variables on that thread, so a test may read them only after something that must follow the
 * write: a spot sent later, the session's close, or the join in the node's destructor.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cluster_service.hpp"
#include "cluster_session.hpp"
#include "scripted_cluster_node.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;
using testing::NodeConnection;
using testing::ScriptedClusterNode;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out;
}

// The monotonic clock ten times as fast, so the 4 s login wait and the prods take little time.
ClusterClocks fast_clocks() {
    const auto start = std::chrono::steady_clock::now();
    // The start is captured once, so 400 ms of real time read as 4 s. The second clock stands
    // still, which lets a test expect an exact got_ms.
    return {[start] { return start + (std::chrono::steady_clock::now() - start) * 10; },
            [] { return std::uint64_t{1'700'000'000'000}; }};
}

// Polls until `ready` holds for the answer, or 10 s have passed.
Json poll_until(const Cluster& cluster, const std::function<bool(const Json&)>& ready) {
    // This deadline runs on the real clock, not the fast one. When it passes, the last answer is
    // returned without a failure, so the caller must still check what it waited for.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    Json answer = cluster.poll(0);
    while (!ready(answer) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        answer = cluster.poll(0);
    }
    return answer;
}

std::string status_of(const Json& poll, const std::string& key) {
    return poll.at("status").value(key, std::string("(none)"));
}

// Seven requests of three bytes. kRefusals answers them in the same order, 251 with 254 and 253
// with 252, and repeats the third byte.
const std::string kOpening = bytes({255, 251, 37, 255, 251, 38, 255, 253, 24, 255, 253, 32, 255, 253, 35, 255, 253, 39, 255, 253, 36});
const std::string kRefusals = bytes({255, 254, 37, 255, 254, 38, 255, 252, 24, 255, 252, 32, 255, 252, 35, 255, 252, 39, 255, 252, 36});

TEST(ClusterSession, RefusesTheOptionsLogsInProdsReadsSplitSpotsAndPostsOne) {
    std::string refusals, call_line, posted;
    std::vector<std::chrono::steady_clock::duration> prod_gaps;
    auto node = std::make_unique<ScriptedClusterNode>([&](NodeConnection& c) {
        c.send(kOpening);
        refusals = c.receive(kRefusals.size());
        // No line feed follows the prompt, so the client has to recognise it in an unfinished
        // line, with two non-text bytes just before it.
        c.send_bytewise("Welcome\r\n" + bytes({255, 249}) + "Please enter your call: ");
        call_line = c.line().value_or("");
        // As nodes do: the greeting ends the prompt's line, whose last bytes may come after our login.
        c.send("\r\nHello K1ABC, this is the test node\r\n");
        auto last = std::chrono::steady_clock::now();
        // Four bare line ends are expected; any other line, or none within 8 s, stops the loop and
        // leaves prod_gaps short. The spots go out only afterwards, so two spots in a poll mean
        // that refusals, call_line and prod_gaps are already written.
        for (int i = 0; i < 4; ++i) {
            if (c.line().value_or("") != "\r\n") break;
            const auto now = std::chrono::steady_clock::now();
            prod_gaps.push_back(now - last);
            last = now;
        }
        c.send_bytewise("DX de G4ABC-#:    14074.0  K1ABC   FT8 -12 dB 1320Z JO01\r" + bytes({0}) + "\n");
        c.send("DX de W1AW:  7074.0  DL1XYZ  1321Z\r\nnot a spot\r\n");
        posted = c.line().value_or("");
        // Open until we go, so that our stop, not the node's close, ends the session.
        (void)c.line(5s);
    });
    Cluster cluster(fast_clocks());
    const std::uint16_t port = node->port();
    const std::string key = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(cluster.connect("127.0.0.1", port, "  k1abc ").ok());
    const Json spots = poll_until(cluster, [](const Json& p) { return p.at("spots").size() >= 2; });
    ASSERT_EQ(spots.at("spots").size(), 2u) << spots.dump();
    EXPECT_EQ(refusals, kRefusals);
    EXPECT_EQ(call_line, "K1ABC\r\n");
    EXPECT_EQ(prod_gaps.size(), 4u);
    const Json& first = spots.at("spots").at(0);
    EXPECT_EQ(first.at("seq"), 1);
    EXPECT_EQ(first.at("spotter"), "G4ABC-#");
    EXPECT_EQ(first.at("comment"), "FT8 -12 dB");
    EXPECT_EQ(first.at("time_utc"), "1320");
    EXPECT_EQ(first.at("source"), key);
    EXPECT_EQ(first.at("got_ms"), 1'700'000'000'000);
    EXPECT_EQ(spots.at("spots").at(1).at("dx_call"), "DL1XYZ");
    EXPECT_EQ(status_of(spots, key), "connected");
    EXPECT_TRUE(cluster.poll(2).at("spots").empty());

    const Result<> sent = cluster.send_spot("127.0.0.1", port, 14074, "k1abc/p", "FT8  up 2");
    ASSERT_TRUE(sent.ok()) << sent.error().text;
    cluster.disconnect("127.0.0.1", port);
    // The key is gone from the status right after the call, then comes back as "disconnected",
    // hence the second wait.
    EXPECT_FALSE(cluster.poll(0).at("status").contains(key));
    const Json after = poll_until(cluster, [&](const Json& p) { return status_of(p, key) == "disconnected"; });
    EXPECT_EQ(status_of(after, key), "disconnected");
    // The reset joins the script's thread, so posted has its final value before it is read below.
    node.reset();
    EXPECT_EQ(posted, "DX 14074.0 K1ABC/P FT8  up 2\r\n");
    EXPECT_EQ(cluster.send_spot("127.0.0.1", port, 14074, "K1ABC", "").error().text, "That cluster is not connected.");
}

TEST(ClusterSession, ShowsTheLastLineOfANodeThatRefusesTheLogin) {
    ScriptedClusterNode node([](NodeConnection& c) {
        c.send("login: ");
        (void)c.line();
        // The blank line at the end must be skipped: the status quotes the last line that holds
        // text.
        c.send("\r\nSorry, K1ABC is already connected to 3 other nodes\r\n\r\n");
        // Our prods are read before the close, so that no reset overtakes it.
        (void)c.receive(64, 300ms);
    });
    Cluster cluster(fast_clocks());
    const std::string key = "127.0.0.1:" + std::to_string(node.port());
    ASSERT_TRUE(cluster.connect("127.0.0.1", node.port(), "K1ABC").ok());
    const Json closed = poll_until(cluster, [&](const Json& p) { return status_of(p, key).starts_with("Closed"); });
    EXPECT_EQ(status_of(closed, key), "Closed by the cluster: Sorry, K1ABC is already connected to 3 other nodes");
}

TEST(ClusterSession, LogsInWithoutAPromptAfterTheWaitAndSurvivesAnEndlessLine) {
    std::optional<std::string> call_line;
    ScriptedClusterNode node([&](NodeConnection& c) {
        // No prompt is sent, so this line comes only once the login wait has run out, about 400 ms
        // of real time.
        call_line = c.line();
        for (int i = 0; i < 40; ++i) c.send(std::string(1000, 'x'));
        // The leading line feed ends a line of 40,000 characters. The spot after it must be read
        // on its own, with nothing of the long line in front.
        c.send("\nDX de W1AW: 7074.0 DL1XYZ 1321Z\n");
        std::this_thread::sleep_for(300ms);
    });
    Cluster cluster(fast_clocks());
    const std::string key = "127.0.0.1:" + std::to_string(node.port());
    ASSERT_TRUE(cluster.connect("127.0.0.1", node.port(), "K1ABC").ok());
    const Json closed = poll_until(cluster, [&](const Json& p) { return status_of(p, key).starts_with("Connection closed"); });
    EXPECT_EQ(call_line, "K1ABC\r\n");
    ASSERT_EQ(closed.at("spots").size(), 1u);
    EXPECT_EQ(closed.at("spots").at(0).at("dx_call"), "DL1XYZ");
    EXPECT_EQ(status_of(closed, key), "Connection closed by the cluster after 0 min");
}

TEST(ClusterCommands, RefuseBadCallsAndSpotsToNodesNotConnected) {
    Cluster cluster;
    EXPECT_EQ(cluster.connect("127.0.0.1", 7300, "   ").error().text,
              "Set your callsign in Settings first: the cluster asks who you are.");
    EXPECT_EQ(cluster.connect("127.0.0.1", 7300, "K1ABC\r\nSH/DX").error().text, "That does not look like a callsign.");
    EXPECT_TRUE(cluster.poll(0).at("status").empty());
    EXPECT_EQ(cluster.send_spot("127.0.0.1", 7300, 14074, "K1ABC", "").error().text, "That cluster is not connected.");
    // The call is checked before the connection: "ABC" gets the callsign error although this node
    // is not connected either.
    EXPECT_EQ(cluster.send_spot("127.0.0.1", 7300, 14074, "ABC", "").error().text, "That does not look like a callsign.");
    cluster.disconnect("never.test", 23);

    // A port nobody listens on: the session ends with the reason.
    ScriptedClusterNode* nobody = new ScriptedClusterNode([](NodeConnection&) {});
    // The port is read before the node goes. Its destructor shuts the listener down, which ends
    // the waiting accept and lets the thread be joined.
    const std::uint16_t closed_port = nobody->port();
    delete nobody;
    ASSERT_TRUE(cluster.connect("127.0.0.1", closed_port, "K1ABC").ok());
    const std::string key = "127.0.0.1:" + std::to_string(closed_port);
    const Json refused = poll_until(cluster, [&](const Json& p) { return status_of(p, key).starts_with("Could"); });
    EXPECT_EQ(status_of(refused, key), "Could not connect: Connection refused");
}

TEST(ClusterShared, KeepsTheNewest400SpotsNumberedInOrder) {
    ClusterShared shared;
    // One more than the store holds: spot 1 is dropped and 2 to 401 remain, with their numbers
    // unchanged.
    for (int i = 0; i < 401; ++i) shared.add_spot(wire::ClusterSpot{.dx_call = "K1ABC"}, 5);
    const Json all = shared.poll(0);
    ASSERT_EQ(all.at("spots").size(), 400u);
    EXPECT_EQ(all.at("spots").front().at("seq"), 2);
    EXPECT_EQ(all.at("spots").back().at("seq"), 401);
    EXPECT_TRUE(shared.poll(401).at("spots").empty());
}

TEST(ClusterClosedText, NamesTheMinutesTheLastLineOrAPlainClose) {
    struct Case {
        std::string recent;
        bool got_spot;
        std::chrono::seconds connected_for;
        std::string text;
    };
    // A received spot selects the form with whole minutes, so 125 s gives 2. Otherwise the last
    // line with text is quoted, cut to 90 characters, and blank input gives the plain text.
    const std::vector<Case> cases = {
        {"", true, 125s, "Connection closed by the cluster after 2 min"},
        {"Hello\r\nSorry, already connected\r\n\r\n", false, 5s, "Closed by the cluster: Sorry, already connected"},
        {"", false, 5s, "Connection closed by the cluster"},
        {" \r\n \n", false, 5s, "Connection closed by the cluster"},
        {std::string(95, 'a'), false, 5s, "Closed by the cluster: " + std::string(90, 'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(cluster_closed_text(c.recent, c.got_spot, c.connected_for), c.text) << c.recent;
}

}  // namespace
}  // namespace wyr
