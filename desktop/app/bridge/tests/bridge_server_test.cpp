/*
 * Runs the bridge server on the loopback address and talks to it as a browser would, with plain
 * HTTP requests and WebSocket connections. The fixture starts a fresh bridge with its own command
 * handler for each test and covers files, refusals, calls, events and window labels. The tests
 * after it build BridgeServer objects directly, because they need control over the io_context, the
 * restart policy or the port.
 */
#include "bridge_server.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>
#include <zlib.h>

#include "bridge_test_client.hpp"
#include "ui_heartbeat.hpp"

// POSIX leaves this declaration to the program; posix_spawnp needs it to hand our environment to
// the child.
extern char** environ;

namespace {
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;
using wyr::testing::call;
using wyr::testing::kToken;
using wyr::testing::next_frame;

// Answers ui_alive, names the calling window for "whoami", throws for "boom" and refuses
// anything else with an error object in its details, as the account commands do.
class ServerTestCommands : public wyr::CommandHandler {
public:
    // Each command replies once before returning, except boom, which throws without having
    // replied, so that its answer has to come from the server.
    void invoke(const std::string& cmd, json, wyr::CommandReply reply, const std::string& window) override {
        if (cmd == "ui_alive") return reply(wyr::Result<json>(wyr::ui_alive()));
        if (cmd == "whoami") return reply(wyr::Result<json>(window));
        if (cmd == "boom") throw std::runtime_error("a handler's fault");
        reply(wyr::Result<json>::failure(wyr::ErrorCode::unknown_command, "Unknown command: " + cmd,
                                         json{{"message", "Unknown command: " + cmd}, {"offline", false}}));
    }
};

std::string gunzip(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);  // 16: gzip wrapper
    // zlib takes a non-const input pointer in its default build but does not write through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char chunk[16384];
    int rc = Z_OK;
    // Z_OK means there may be more to inflate. Truncated input ends the loop too: once zlib can
    // make no progress it returns Z_BUF_ERROR, and the check for Z_STREAM_END below fails.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is the unused rest of the chunk, so only the bytes written in this round are
        // appended.
        out.append(chunk, sizeof chunk - z.avail_out);
    }
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END) << "not a complete gzip stream";
    return out;
}

// Binary mode keeps the bytes as they are for the comparison with a served body. A file that
// cannot be opened reads as empty.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class BridgeServerTest : public ::testing::Test {
protected:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // Sends one request on a connection of its own and returns the response with its body still
    // compressed. An empty host stands for the bridge's own address and port. The extra fields are
    // set last, so they replace a default of the same name.
    http::response<http::string_body> get(const std::string& target, const std::string& host = {},
                                          http::verb verb = http::verb::get, const Fields& fields = {}) {
        net::io_context client;
        beast::tcp_stream stream(client);
        stream.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
        http::request<http::string_body> req(verb, target, 11);
        req.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
        req.set(http::field::accept_encoding, "gzip");
        for (const auto& [name, value] : fields) req.set(name, value);
        req.prepare_payload();
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        return res;
    }

    // The status of a WebSocket upgrade request to the bridge.
    unsigned upgrade_status(const std::string& token, const std::string& origin) {
        // The upgrade is written by hand as a plain request so that the status can be read for a
        // refusal and for a 101 alike; a 101 has no body, so the read ends with its header. An
        // empty origin leaves the header out rather than sending it empty.
        Fields fields{{"Connection", "Upgrade"},
                      {"Upgrade", "websocket"},
                      {"Sec-WebSocket-Version", "13"},
                      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
        if (!origin.empty()) fields.emplace_back("Origin", origin);
        return get("/bridge?token=" + token, {}, http::verb::get, fields).result_int();
    }

    void connect(websocket::stream<tcp::socket>& ws, const std::string& query = "") {
        bridge.connect(ws, query);
    }
    std::string origin() const { return bridge.origin(); }

    // The order of these members matters: bridge is built from commands, and port is read from
    // bridge. Destruction runs the other way, so the handler outlives the bridge that calls it.
    ServerTestCommands commands;
    wyr::testing::RunningBridge bridge{commands};
    const std::uint16_t port = bridge.port;
};

TEST_F(BridgeServerTest, ServesEveryBuiltFileCompressedWithItsType) {
    // This directory must hold the same build output that was embedded, or the byte comparison
    // below fails.
    const std::filesystem::path dist = WYR_UI_DIST_DIR;
    int js_files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        // The request path is the file's path below dist with forward slashes: dist/assets/a.js is
        // asked for as /assets/a.js.
        const std::string target = "/" + entry.path().lexically_relative(dist).generic_string();
        auto res = get(target);
        ASSERT_EQ(res.result(), http::status::ok) << target;
        EXPECT_EQ(res[http::field::content_encoding], "gzip") << target;
        EXPECT_EQ(gunzip(res.body()), read_file(entry.path())) << target;
        if (entry.path().extension() == ".js") {
            ++js_files;
            EXPECT_EQ(res[http::field::content_type], "text/javascript; charset=utf-8") << target;
        }
    }
    // Without this, an empty directory would let the loop pass with nothing checked.
    EXPECT_GE(js_files, 1);

    auto page = get("/");
    ASSERT_EQ(page.result(), http::status::ok);
    EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_EQ(page[http::field::content_encoding], "gzip");
    EXPECT_EQ(gunzip(page.body()), read_file(dist / "index.html"));
}

TEST_F(BridgeServerTest, RefusesForeignHostsUnknownPathsAndOtherMethods) {
    // The connection goes to the loopback address each time and only the Host header differs, so
    // even localhost with the right port is refused.
    EXPECT_EQ(get("/", "localhost:" + std::to_string(port)).result(), http::status::forbidden);
    EXPECT_EQ(get("/", "evil.example").result(), http::status::forbidden);
    EXPECT_EQ(get("/no-such-file.js").result(), http::status::not_found);
    EXPECT_EQ(get("/", {}, http::verb::post).result(), http::status::method_not_allowed);
}

TEST_F(BridgeServerTest, RefusesWebSocketsWithoutTheTokenOrFromAnotherOrigin) {
    struct Case {
        std::string token;
        std::string origin;
    };
    std::string wrong = kToken;
    // Makes a wrong token of the right length, as long as kToken does not itself end in "b".
    wrong.back() = 'b';
    // Each row breaks one condition: a wrong token, no token, a foreign origin, our address with
    // another port, and no Origin header. The accepted request after the loop shows that the rest
    // of the upgrade was in order, so the 403s come from these values.
    const Case refused[] = {
        {wrong, origin()}, {"", origin()}, {kToken, "http://evil.example"}, {kToken, "http://127.0.0.1:1"},
        {kToken, ""},
    };
    for (const Case& c : refused)
        EXPECT_EQ(upgrade_status(c.token, c.origin), 403u) << c.token << " from " << c.origin;
    EXPECT_EQ(upgrade_status(kToken, origin()), 101u);
}

TEST_F(BridgeServerTest, AnswersCallsAndPushesEventsToEveryWindow) {
    net::io_context client;
    websocket::stream<tcp::socket> first(client), second(client);
    connect(first);
    connect(second);

    // Cleared first, so that a non-zero value after the call shows that ui_alive recorded a
    // heartbeat.
    wyr::UI_HEARTBEAT_MS.store(0);
    EXPECT_EQ(call(first, {{"id", 1}, {"cmd", "ui_alive"}, {"args", json::object()}}),
              json({{"id", 1}, {"ok", 0}}));
    EXPECT_NE(wyr::UI_HEARTBEAT_MS.load(), 0u);
    EXPECT_EQ(call(second, {{"id", "x"}, {"cmd", "no_such_cmd"}}),
              json({{"id", "x"},
                    {"err", "Unknown command: no_such_cmd"},
                    {"code", "unknown_command"},
                    {"details", {{"message", "Unknown command: no_such_cmd"}, {"offline", false}}}}));

    // Both windows have had an answer by now, so the server already holds them as receivers. An
    // event emitted straight after connecting could miss one, and next_frame would then wait for
    // it.
    bridge.server.emit("slot", {{"cycle", 42}});
    const json event = {{"event", "slot"}, {"payload", {{"cycle", 42}}}};
    EXPECT_EQ(next_frame(first), event);
    EXPECT_EQ(next_frame(second), event);
}

TEST_F(BridgeServerTest, TellsTheHandlerWhichWindowCalled) {
    net::io_context client;
    websocket::stream<tcp::socket> unlabelled(client), main(client), popout(client);
    connect(unlabelled);
    connect(main, "&label=main");
    connect(popout, "&label=popout-log");
    const json whoami = {{"id", 7}, {"cmd", "whoami"}};
    // A connection without a label counts as the main window.
    EXPECT_EQ(call(unlabelled, whoami)["ok"], "main");
    EXPECT_EQ(call(main, whoami)["ok"], "main");
    EXPECT_EQ(call(popout, whoami)["ok"], "popout-log");
}

TEST_F(BridgeServerTest, AnswersACallWhoseHandlerThrowsAndGoesOn) {
    net::io_context client;
    websocket::stream<tcp::socket> ws(client);
    connect(ws);
    const json answer = call(ws, {{"id", 5}, {"cmd", "boom"}});
    EXPECT_EQ(answer["id"], 5);
    // The exception's own text does not cross to the page; the answer only names the command. The
    // next call uses the same connection, which must have survived the throw.
    EXPECT_EQ(answer["code"], "internal");
    EXPECT_EQ(answer["err"], "The command boom failed unexpectedly; the details are in the program log.");
    EXPECT_EQ(call(ws, {{"id", 6}, {"cmd", "ui_alive"}})["id"], 6);
}

TEST(BridgeServerServing, RunsOnAfterAFailureUntilThePolicysRestartsAreSpent) {
    struct Case {
        int failures;
        bool ends_the_program;
    };
    // With two restarts, two failures are survived and the third ends the program.
    for (const Case c : {Case{0, false}, Case{2, false}, Case{3, true}}) {
        net::io_context io;
        ServerTestCommands commands;
        wyr::BridgeServer server(io, commands, kToken);
        int handled = 0;
        for (int i = 0; i < c.failures; ++i) {
            // Each failing handler is followed by one that counts, all queued before serve()
            // starts. With three failures the counters after the first two run, and the third
            // failure stops serving before the last one: 3 - 1 = 2.
            net::post(io, [] { throw std::runtime_error("a handler's fault"); });
            net::post(io, [&handled] { ++handled; });
        }
        int ended = 0;
        // on_failed only counts here, which lets the test go on and see how often it was called.
        server.serve({.restarts = 2, .on_failed = [&ended] { ++ended; }});
        EXPECT_EQ(ended, c.ends_the_program ? 1 : 0) << c.failures;
        // Each failure costs only its own handler until the program ends.
        EXPECT_EQ(handled, c.ends_the_program ? c.failures - 1 : c.failures) << c.failures;
    }
}

TEST(BridgeServerPort, TakesTheNextFreePortWhenOursIsTaken) {
    net::io_context io;
    ServerTestCommands commands;
    wyr::BridgeServer first(io, commands, kToken);
    // Port 0 lets the system choose a free port, and listen() returns the one it got.
    const std::uint16_t taken = first.listen(0);
    wyr::BridgeServer second(io, commands, kToken);
    const std::uint16_t next = second.listen(taken);
    EXPECT_GT(next, taken);
    EXPECT_LE(next, taken + 100);
    wyr::BridgeServer third(io, commands, kToken);
    // The second argument limits how many ports are tried. With 1, only the port that first still
    // holds is tried, so listen() has to fail.
    EXPECT_THROW(third.listen(taken, 1), std::runtime_error);
}

// A program the back end starts (a link's browser, the file manager, a sound tool) must not keep
// the page's port: the next start of the program would find it taken, and the page, served from
// another port, would lose its browser storage.
TEST(BridgeServerPort, AProgramStartedWhileListeningDoesNotKeepThePortAfterUs) {
    // Both outlive the block below: the port is asked for again, and the child is ended, after the
    // first server is gone.
    std::uint16_t port = 0;
    pid_t child = -1;
    {
        net::io_context io;
        ServerTestCommands commands;
        wyr::BridgeServer first(io, commands, kToken);
        port = first.listen(0);
        // argv takes pointers to non-const char, which string literals do not convert to, hence
        // the arrays.
        char sleep_name[] = "sleep", seconds[] = "30";
        char* argv[] = {sleep_name, seconds, nullptr};
        // The child starts while the port is open and would inherit a listening socket not marked
        // close-on-exec. Its 30 seconds keep it alive past the second listen(), and it is killed
        // afterwards.
        ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    }
    net::io_context io;
    ServerTestCommands commands;
    wyr::BridgeServer again(io, commands, kToken);
    // With a single attempt listen() cannot move on to the next port, so a port still held by the
    // child shows up as an exception.
    EXPECT_NO_THROW(EXPECT_EQ(again.listen(port, 1), port));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
