/*
 * Runs the real server on a loopback port and talks to it over HTTP or raw sockets. The fixture
 * starts a server for each of its tests, and a test that needs other limits calls start again,
 * which replaces that server and its port. Requests pass the source, Host, Origin and content type
 * checks, log in with the PIN for a token, and then send or poll with it. Pushed messages come
 * back through polls, while sent texts land in the fixture's inbound list. Clocks and the peer
 * address are hooks, so lockout and activity times pass without waiting, but poll and read
 * timeouts run in real time.
 */
#include "remote_server.hpp"

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "applog.hpp"
#include "remote_test_client.hpp"

namespace {

using nlohmann::json;
using namespace wyr::remote;
using namespace wyr::remote::testing;
namespace net = boost::asio;

constexpr const char* kPin = "4829";
const std::string kIndex = "<!doctype html><html><head><title>WYR Decoder</title></head><body></body></html>";
const std::string kScript = "console.log('remote');";
const std::string kMarker = "<script>window.__QV_REMOTE__=1</script>";

// The span only views the text, so it may be used just with strings that outlive the server, such
// as the constants above.
std::span<const unsigned char> bytes_of(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A server on 127.0.0.1 whose clocks and peer address the test turns.
class RemoteServerTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // adjust runs after the defaults are filled in, so a test changes only what it names, and a
    // later plain start() brings the defaults back, the 300 ms poll wait included. Tokens and the
    // port from before the call no longer apply.
    void start(std::function<void(RemoteOptions&)> adjust = {}) {
        server.reset();
        RemoteOptions options;
        options.address = "127.0.0.1";
        // Port 0 lets the system pick a free port, so parallel runs don't collide; the number is
        // read back from the server below.
        options.port = 0;
        // The blanks around the PIN show that the configured value is trimmed: login() sends it
        // without them and must succeed.
        options.pin = std::string("  ") + kPin + " ";
        options.machine_name = "shack-pc";
        options.assets = [](std::string_view path) -> std::optional<RemoteAsset> {
            if (path == "/index.html") return RemoteAsset{"text/html; charset=utf-8", bytes_of(kIndex), false};
            if (path == "/assets/app.js") return RemoteAsset{"text/javascript; charset=utf-8", bytes_of(kScript), false};
            return std::nullopt;
        };
        options.inbound = [this](const std::string& text) {
            std::lock_guard lock(mutex);
            inbound.push_back(text);
        };
        // The clocks are read through atomics because the test moves them while the server is
        // running.
        options.clocks = {[this] { return steady_ms.load(); }, [this] { return system_ms.load(); }};
        options.peer = [this](const net::ip::address_v4& real) {
            std::lock_guard lock(mutex);
            return peer.empty() ? real : net::ip::make_address_v4(peer);
        };
        options.limits.poll_wait = std::chrono::milliseconds(300);
        if (adjust) adjust(options);
        auto started = start_remote_server(std::move(options));
        // A fatal assertion returns from its own function only, so after a failure here server
        // stays null. Called from SetUp, it keeps the test body from running; called inside a
        // test, the body goes on.
        ASSERT_TRUE(started.ok()) << started.error().text;
        server = std::move(started).value();
        port = server->port();
    }

    void from(const std::string& address) {
        std::lock_guard lock(mutex);
        peer = address;
    }

    // Costs one request from the current peer address. A failed login is reported but doesn't end
    // the test; the token is then empty if the reply is an object without one.
    std::string login() {
        const Reply reply = post(port, "/api/login", json{{"pin", kPin}}.dump());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return json::parse(reply.body).value("token", "");
    }

    // Returns a copy, so the caller can compare it without holding the lock while the server goes
    // on adding.
    std::vector<std::string> received() {
        std::lock_guard lock(mutex);
        return inbound;
    }

    std::atomic<std::int64_t> steady_ms{1'000'000};
    std::atomic<std::int64_t> system_ms{1'700'000'000'000};
    std::mutex mutex;
    std::string peer;                  // guarded by mutex: the stand-in source, or none
    std::vector<std::string> inbound;  // guarded by mutex
    // Declared after the clocks, the mutex and the lists that its hooks reach through this, so it
    // is destroyed before them.
    std::unique_ptr<RemoteServer> server;
    std::uint16_t port = 0;
};

TEST_F(RemoteServerTest, RouteTable) {
    const std::string token = login();
    // Two characters for each of the 24 bytes that the random source supplies.
    ASSERT_EQ(token.size(), 48U);
    const std::string with_token = "X-Token: " + token;
    // Pushed before the table runs, so that the poll row has news and answers at once with seq 1.
    // Its expected body keeps t before patch, which shows that the pushed text goes out as it
    // came, not parsed and sorted again.
    server->push(R"({"t":"state","patch":{}})");
    const struct {
        const char* method;
        const char* path;
        bool token;
        const char* body;
        long status;
        const char* answer;
    } cases[] = {
        {"POST", "/api/login", false, R"({"pin":"0000"})", 401, R"({"error":"Wrong PIN"})"},
        {"POST", "/api/send", true, R"({"t":"hello"})", 200, R"({"ok":true})"},
        {"POST", "/api/send", false, R"({"t":"hello"})", 401, R"({"error":"login"})"},
        {"POST", "/api/ping", false, "{}", 404, R"({"error":"not found"})"},
        {"POST", "/api/poll", true, "{}", 404, R"({"error":"not found"})"},
        {"POST", "/index.html", false, "{}", 404, R"({"error":"not found"})"},
        {"GET", "/api/ping", false, "", 200, R"({"ok":true})"},
        {"DELETE", "/api/ping", false, "", 200, R"({"ok":true})"},
        {"GET", "/api/poll?after=0", true, "", 200, R"({"seq":1,"gap":false,"msgs":[{"t":"state","patch":{}}]})"},
        {"GET", "/api/poll?after=0", false, "", 401, R"({"error":"login"})"},
        {"GET", "/api/login", false, "", 404, R"({"error":"not found"})"},
        {"GET", "/api/unknown", false, "", 404, R"({"error":"not found"})"},
        {"GET", "/api/", false, "", 404, R"({"error":"not found"})"},
        {"GET", "/assets/app.js", false, "", 200, kScript.c_str()},
        {"GET", "/missing.js", false, "", 404, "not found"},
        {"GET", "/assets/missing.css", false, "", 404, "not found"},
    };
    // Errors under /api/ are JSON and a missing asset is plain text, yet the three headers must be
    // on every reply, refusals included. DELETE on the ping route is answered just like GET.
    for (const auto& c : cases) {
        Request request{.method = c.method, .path = c.path, .body = c.body};
        if (c.token) request.headers.push_back(with_token);
        const Reply reply = fetch(port, request);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(reply.body, c.answer) << c.method << " " << c.path;
        EXPECT_TRUE(reply.has_header("Cache-Control: no-store")) << c.path;
        EXPECT_TRUE(reply.has_header("X-Content-Type-Options: nosniff")) << c.path;
        EXPECT_TRUE(reply.has_header("Content-Security-Policy: frame-ancestors 'none'")) << c.path;
    }
    // One entry, although two rows send the same text: the send without a token must not reach the
    // application.
    EXPECT_EQ(received(), std::vector<std::string>{R"({"t":"hello"})"});
}

TEST_F(RemoteServerTest, PagesOfTheApplicationCarryTheMarker) {
    const std::string marked = "<!doctype html><html><head>" + kMarker + "<title>WYR Decoder</title></head><body></body></html>";
    // Apart from /index.html these paths have no asset of their own, so they get the index page
    // and the page's own routing takes over. A missing path with a file extension gets 404
    // instead, as does an unknown path below /api/; plain /api counts as a page.
    for (const char* path : {"/", "/index.html", "/log", "/api", "/settings/remote"}) {
        const Reply reply = get(port, path);
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.body, marked) << path;
        EXPECT_TRUE(reply.has_header("Content-Type: text/html; charset=utf-8")) << path;
    }
    const Reply missing = get(port, "/missing.js");
    EXPECT_TRUE(missing.has_header("Content-Type: text/plain; charset=utf-8"));
}

TEST_F(RemoteServerTest, StrangersAreKeptOut) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
    const std::string origin = "Origin: http://127.0.0.1:" + std::to_string(port);
    const std::string pin = json{{"pin", kPin}}.dump();
    // Several refused rows carry the right PIN, so the refusal can't come from the login itself.
    // The form row has no token and still gets 415, not 401, which shows that the content type is
    // checked before the token.
    const struct {
        const char* what;
        const char* source;
        Request request;
        long status;
    } cases[] = {
        {"own page", "", {.method = "POST", .path = "/api/login", .headers = {origin}, .body = pin}, 200},
        {"no Origin", "", {.method = "POST", .path = "/api/login", .body = pin}, 200},
        {"LAN source", "192.168.1.40", {.path = "/api/ping"}, 200},
        {"public source", "8.8.8.8", {.path = "/api/ping"}, 403},
        {"public source's login", "203.0.113.9", {.method = "POST", .path = "/api/login", .body = pin}, 403},
        {"rebinding name", "", {.path = "/", .headers = {"Host: attacker.example:" + std::to_string(port)}}, 403},
        {"machine name", "", {.path = "/api/ping", .headers = {"Host: SHACK-PC.local:" + std::to_string(port)}}, 200},
        {"no port", "", {.path = "/api/ping", .headers = {"Host: 127.0.0.1"}}, 403},
        {"cross origin", "", {.method = "POST", .path = "/api/login", .headers = {"Origin: http://evil.example"}, .body = pin}, 403},
        {"null origin", "", {.method = "POST", .path = "/api/login", .headers = {"Origin: null"}, .body = pin}, 403},
        {"text/plain POST", "", {.method = "POST", .path = "/api/login", .headers = {"Content-Type: text/plain"}, .body = pin}, 415},
        {"form POST", "", {.method = "POST", .path = "/api/send", .headers = {"Content-Type: application/x-www-form-urlencoded"}, .body = "{}"}, 415},
    };
    for (const auto& c : cases) {
        from(c.source);
        Request request = c.request;
        // A row with its own Host keeps it; the others get the one naming this server, so that
        // their status depends only on what the row is about.
        if (std::none_of(request.headers.begin(), request.headers.end(),
                         [](const std::string& h) { return h.rfind("Host:", 0) == 0; }))
            request.headers.push_back(host);
        EXPECT_EQ(fetch(port, request).status, c.status) << c.what;
    }
    from("");
    EXPECT_TRUE(received().empty());
}

TEST_F(RemoteServerTest, BodiesUpToOneMebibyte) {
    const std::string token = login();
    const std::string header = "X-Token: " + token;
    // The two quotes make up the size: 1,048,574 letters plus 2 is 1,048,576 bytes, exactly the
    // limit. One blank more is refused.
    std::string exact = "\"" + std::string(1024 * 1024 - 2, 'a') + "\"";
    ASSERT_EQ(exact.size(), 1'048'576U);
    EXPECT_EQ(post(port, "/api/send", exact, {header}).status, 200);
    const Reply over = post(port, "/api/send", exact + " ", {header});
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body, R"({"error":"too big"})");
    EXPECT_EQ(post(port, "/api/send", "\"\xff\xfe\"", {header}).status, 413) << "not UTF-8";
    // Only the body at the limit got through; the longer one and the one with invalid bytes were
    // dropped before the inbound hook.
    ASSERT_EQ(received().size(), 1U);
    EXPECT_EQ(received()[0].size(), 1'048'576U);

    // At the login, a body too long is an empty one: a wrong PIN.
    std::string long_login = R"({"pin":")" + std::string(kPin) + R"(","pad":")" + std::string(1024 * 1024, 'x') + "\"}";
    EXPECT_EQ(post(port, "/api/login", long_login).status, 401);
}

TEST_F(RemoteServerTest, TokenHeaderNameIgnoresCase) {
    const std::string token = login();
    for (const std::string name : {"X-Token", "x-token", "X-TOKEN"})
        EXPECT_EQ(post(port, "/api/send", "{}", {name + ": " + token}).status, 200) << name;
    EXPECT_EQ(post(port, "/api/send", "{}", {"X-Token: " + token + "0"}).status, 401);
    // Same length as the real token but with another last character, so a check of the length or
    // of the first 47 characters would not be enough. The test relies on the token not ending in
    // 'A'.
    EXPECT_EQ(post(port, "/api/send", "{}", {"X-Token: " + token.substr(0, 47) + "A"}).status, 401);
}

// Blanks are trimmed from the configured PIN but not from the one typed, so "  4829 " is wrong
// here. The number 4829 without quotes is no PIN either.
TEST_F(RemoteServerTest, LoginForms) {
    const struct {
        const char* body;
        long status;
    } cases[] = {
        {R"({"pin":"4829"})", 200},
        {R"({"pin" : "4829"})", 200},
        {R"({"pin":4829})", 401},
        {R"({"pin":"  4829 "})", 401},
        {"", 401},
    };
    for (const auto& c : cases) {
        steady_ms += 61'000;  // each case with the count fresh
        EXPECT_EQ(post(port, "/api/login", c.body).status, c.status) << c.body;
    }
}

TEST_F(RemoteServerTest, LockoutPerAddressIsLoggedWithoutThePin) {
    // The process id keeps the log folders of test runs going on at the same time apart.
    const auto folder = std::filesystem::temp_directory_path() / ("remote-log-" + std::to_string(::getpid()));
    wyr::install_program_log(folder);
    from("192.168.1.66");
    // The text is easy to search for, so the log check below would find a wrong PIN that had been
    // written out.
    const std::string wrong = R"({"pin":"9999-secret"})";
    for (int i = 0; i < 5; ++i) {
        steady_ms += 1000;
        EXPECT_EQ(post(port, "/api/login", wrong).status, 401) << i;
    }
    // The right PIN is refused too: after five wrong ones the address is closed before the PIN
    // counts. Were it still compared, guessing could go on during the lockout.
    const Reply closed = post(port, "/api/login", json{{"pin", kPin}}.dump());
    EXPECT_EQ(closed.status, 429);
    EXPECT_EQ(closed.body, R"({"error":"Too many wrong PINs. Wait a minute."})");

    from("192.168.1.67");
    EXPECT_EQ(post(port, "/api/login", json{{"pin", kPin}}.dump()).status, 200) << "another address is open";

    from("192.168.1.66");
    // Exactly 60,000 ms after the fifth wrong PIN the address is open again, so the end of the
    // minute belongs to the open side.
    steady_ms += 60'000;
    EXPECT_EQ(post(port, "/api/login", json{{"pin", kPin}}.dump()).status, 200);

    const std::string log = wyr::read_program_log_tail(50);
    EXPECT_NE(log.find("192.168.1.66"), std::string::npos) << log;
    EXPECT_EQ(log.find("9999"), std::string::npos) << log;
    EXPECT_EQ(log.find(kPin), std::string::npos) << log;
    std::filesystem::remove_all(folder);
}

// The PIN is right but no token can be made. Five counted failures would turn the sixth try into a
// 429, so six times 503 proves that a fault of the server's own doesn't lock the user out.
TEST_F(RemoteServerTest, FailedRandomSourceRefusesWithoutCounting) {
    start([](RemoteOptions& o) { o.random = [] { return std::optional<std::array<unsigned char, 24>>{}; }; });
    for (int i = 0; i < 6; ++i) {
        const Reply reply = post(port, "/api/login", json{{"pin", kPin}}.dump());
        EXPECT_EQ(reply.status, 503) << i;
        EXPECT_NE(reply.body.find("token"), std::string::npos);
    }
}

TEST_F(RemoteServerTest, WaitingPollAnswersEmptyAfterItsTime) {
    const std::string token = login();
    const auto begun = std::chrono::steady_clock::now();
    const Reply reply = get(port, "/api/poll?after=0", {"X-Token: " + token});
    // The wait is set to 300 ms; the lower bound of 250 leaves room for timer rounding. The test's
    // clocks stand still meanwhile, so the poll timer must run on real time.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(250));
    EXPECT_EQ(reply.body, R"({"seq":0,"gap":false,"msgs":[]})");
    EXPECT_TRUE(server->client_active());
    // 9,999 ms after the poll the client still counts as active, and at 10,000 it doesn't. This is
    // measured on the system clock hook, not on the steady one.
    system_ms += 9'999;
    EXPECT_TRUE(server->client_active());
    system_ms += 1;
    EXPECT_FALSE(server->client_active()) << "10 s after the last poll ended";
}

TEST_F(RemoteServerTest, PushWakesTheWaitingPollAtOnce) {
    // With a wait of 30 s, a reply within the 10 s allowed below can only come from the push, not
    // from the timeout.
    start([](RemoteOptions& o) { o.limits.poll_wait = std::chrono::seconds(30); });
    EXPECT_FALSE(server->client_active()) << "no browser polled yet";
    const std::string token = login();
    auto waiting = std::async(std::launch::async, [&] { return get(port, "/api/poll?x=1&after=0", {"X-Token: " + token}); });
    // The poll is waiting once it marked the last poll time.
    while (!server->client_active()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->push(R"({"t":"wf","rows":[]})");
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get().body, R"({"seq":1,"gap":false,"msgs":[{"t":"wf","rows":[]}]})");
}

// Messages 1 to 601 are pushed and 600 are kept, so a client at position 0 has missed message 1
// and must be told so.
TEST_F(RemoteServerTest, GapAfterTheQueueDroppedMessages) {
    const std::string token = login();
    for (int i = 1; i <= 601; ++i) server->push(json{{"t", "state"}, {"n", i}}.dump());
    const json answer = json::parse(get(port, "/api/poll?after=0", {"X-Token: " + token}).body);
    EXPECT_EQ(answer["seq"], 601);
    EXPECT_EQ(answer["gap"], true);
    EXPECT_EQ(answer["msgs"].size(), 600U);
    EXPECT_EQ(answer["msgs"][0]["n"], 2);
}

TEST_F(RemoteServerTest, StopAnswersWaitingPollsAndANewServerStartsAtOne) {
    start([](RemoteOptions& o) { o.limits.poll_wait = std::chrono::seconds(30); });
    const std::string token = login();
    for (int i = 0; i < 5; ++i) server->push("{}");
    // Position 5 is the newest, so the poll has nothing to fetch and is held until stop() answers
    // it with an empty list.
    auto waiting = std::async(std::launch::async, [&] { return get(port, "/api/poll?after=5", {"X-Token: " + token}); });
    while (!server->client_active()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get().body, R"({"seq":5,"gap":false,"msgs":[]})");

    start();
    EXPECT_EQ(get(port, "/api/poll?after=5", {"X-Token: " + token}).status, 401) << "tokens end with their server";
    const std::string again = login();
    server->push("{}");
    // The new queue has counted only to 1, so position 5 lies ahead of it. The reply carries the
    // lower seq instead of an error, and from that the page can tell that the server is a new one.
    const json answer = json::parse(get(port, "/api/poll?after=5", {"X-Token: " + again}).body);
    EXPECT_EQ(answer["seq"], 1) << "lower than the page's position: the page starts over";
}

// Raw connections that send nothing, as an idle or hostile client holds them.
std::vector<net::ip::tcp::socket> open_idle(net::io_context& io, std::uint16_t port, int count) {
    std::vector<net::ip::tcp::socket> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.emplace_back(io);
        sockets.back().connect({net::ip::address_v4::loopback(), port});
    }
    return sockets;
}

TEST_F(RemoteServerTest, ConnectionsAreCappedPerAddressAndInAll) {
    // The total of 12 lies above the 8 allowed per address, so the two limits can be reached one
    // after the other: 8 from the first address, then 4 from the second.
    start([](RemoteOptions& o) { o.limits.connections = 12; });
    net::io_context io;
    from("192.168.1.50");
    auto first = open_idle(io, port, 8);
    // The server counts a connection once it accepted it; a ping on its own gets through first.
    const auto refused_within = [&](const std::string& source) {
        from(source);
        for (int i = 0; i < 200; ++i) {
            const Reply reply = get(port, "/api/ping");
            if (reply.status == 503) return reply;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // After 200 tries an empty Reply makes the caller's check for 503 fail, instead of looping
        // without end.
        return Reply{};
    };
    const Reply over = refused_within("192.168.1.50");
    EXPECT_EQ(over.status, 503);
    EXPECT_NE(over.body.find("Too many connections"), std::string::npos);
    EXPECT_TRUE(over.has_header("X-Content-Type-Options: nosniff"));
    from("192.168.1.51");
    EXPECT_EQ(get(port, "/api/ping").status, 200) << "another address is served";
    auto second = open_idle(io, port, 4);
    // This address holds no connection of its own, so only the total can refuse it.
    EXPECT_EQ(refused_within("192.168.1.52").status, 503) << "12 in all";
    first.clear();
    from("192.168.1.52");
    Reply after;
    // The server notices closed sockets a little later, so the first tries may still get 503.
    for (int i = 0; i < 200 && after.status != 200; ++i) after = get(port, "/api/ping");
    EXPECT_EQ(after.status, 200) << "closed connections free their places";
}

TEST_F(RemoteServerTest, BusyNeighbourLeavesRoomForAnotherBrowser) {
    start([](RemoteOptions& o) { o.limits.poll_wait = std::chrono::seconds(30); });
    const std::string pin = json{{"pin", kPin}}.dump();
    const auto from_neighbour = [&](Request r) {
        r.source = "127.0.0.2";
        return fetch(port, r);
    };
    const std::string neighbour =
        json::parse(from_neighbour({.method = "POST", .path = "/api/login", .body = pin}).body)["token"];
    std::vector<std::future<Reply>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(std::async(std::launch::async, [&] {
            return from_neighbour({.path = "/api/poll?after=0", .headers = {"X-Token: " + neighbour}, .timeout_ms = 30'000});
        }));
    while (!server->client_active()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // 200 idle connections more from the same address: four fit under its cap, the rest are refused.
    net::io_context io;
    // Declared after io, so that the sockets are closed before the context they belong to is gone.
    std::vector<net::ip::tcp::socket> idle;
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(io);
        idle.back().open(net::ip::tcp::v4());
        idle.back().bind({net::ip::make_address_v4("127.0.0.2"), 0});
        idle.back().connect({net::ip::address_v4::loopback(), port});
    }

    const std::string token = login();
    auto browser = std::async(std::launch::async, [&] { return get(port, "/api/poll?after=0", {"X-Token: " + token}); });
    // The push may come before or after the browser's poll arrives. Both orders give the same
    // reply, since a poll from position 0 either finds message 1 or is woken by it.
    server->push(R"({"t":"state","patch":{"armed":true}})");
    const std::string pushed = R"({"seq":1,"gap":false,"msgs":[{"t":"state","patch":{"armed":true}}]})";
    ASSERT_EQ(browser.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(browser.get().body, pushed);
    // The neighbour's polls that were in before its idle connections filled its places are answered too.
    int answered = 0;
    // client_active() showed that at least one of the four polls had arrived, not that all had. A
    // later one may have found the places taken, so 503 is accepted and just one pushed answer is
    // required.
    for (auto& poll : held) {
        const Reply reply = poll.get();
        EXPECT_TRUE(reply.body == pushed || reply.status == 503) << reply.body;
        answered += reply.body == pushed ? 1 : 0;
    }
    EXPECT_GE(answered, 1);

    // However many pushes come, the queue keeps the newest 600.
    for (int i = 0; i < 10'000; ++i) server->push(json{{"t", "wf"}, {"n", i}}.dump());
    const json answer = json::parse(get(port, "/api/poll?after=0", {"X-Token: " + token}).body);
    // One push before the loop and 10,000 in it; seq counts the dropped messages too.
    EXPECT_EQ(answer["seq"], 10'001);
    EXPECT_EQ(answer["gap"], true);
    EXPECT_EQ(answer["msgs"].size(), 600U);
}

TEST_F(RemoteServerTest, SlowHeadOrBodyIsCut) {
    start([](RemoteOptions& o) {
        o.limits.head_time = std::chrono::milliseconds(200);
        o.limits.body_time = std::chrono::milliseconds(200);
    });
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // The first text lacks the blank line that ends a head. The second has a whole head that
    // promises 10 body bytes but sends 4. Each thus runs into a different one of the two limits.
    for (const std::string& sent : {std::string("GET / HTTP/1.1\r\n"),
                                     "POST /api/send HTTP/1.1\r\n" + host +
                                         "Content-Type: application/json\r\nContent-Length: 10\r\n\r\n{\"t\""}) {
        net::io_context io;
        auto sockets = open_idle(io, port, 1);
        net::write(sockets[0], net::buffer(sent));
        char byte = 0;
        boost::system::error_code ec;
        // Blocks until the server acts. A reply would deliver a byte and leave ec clear, so the
        // check demands that the connection is closed without one; whether that shows as an end or
        // a reset depends on timing.
        net::read(sockets[0], net::buffer(&byte, 1), ec);
        EXPECT_TRUE(ec == net::error::eof || ec == net::error::connection_reset) << sent << ": " << ec.message();
    }
    EXPECT_TRUE(received().empty());
}

TEST_F(RemoteServerTest, HeadOverEightKibibytesIsDropped) {
    const Reply reply = get(port, "/api/ping", {"X-Pad: " + std::string(9000, 'p')});
    // Status 0 stands for no HTTP reply at all. The ping after it shows that only this connection
    // was dropped, not the server.
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(get(port, "/api/ping").status, 200);
}

TEST(RemoteServerStart, RefusesShortPinsAndTakenPorts) {
    RemoteOptions short_pin;
    short_pin.address = "127.0.0.1";
    short_pin.port = 0;
    // Five characters as written but three once trimmed, so the minimum of 4 must be checked after
    // trimming.
    short_pin.pin = " 123 ";
    auto refused = start_remote_server(short_pin);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "Choose a PIN of at least 4 characters.");

    // Only the address, port and PIN are set, so the server must also start without assets, clocks
    // or other hooks.
    RemoteOptions first = short_pin;
    first.pin = "1234";
    auto running = start_remote_server(first);
    ASSERT_TRUE(running.ok());
    net::io_context io;
    // Keeps its port bound until the test ends, so the clash is certain and no fixed port number
    // is needed.
    net::ip::tcp::acceptor holder(io, {net::ip::address_v4::loopback(), 0});
    RemoteOptions taken = first;
    taken.port = holder.local_endpoint().port();
    auto clash = start_remote_server(taken);
    ASSERT_FALSE(clash.ok());
    // rfind from position 0 tests for a prefix; the rest is the system's own message, which
    // differs between machines.
    EXPECT_EQ(clash.error().text.rfind("Could not listen on port " + std::to_string(taken.port) + ": ", 0), 0U)
        << clash.error().text;
}

}  // namespace
