// The support desk against the ticket service fake: each call as the service expects it, every
// failure as the view reads it, the attachments' limits, the support log text, the package on
// disk, and no planted secret in anything that leaves or is saved.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support_subsystem.hpp"
#include "applog.hpp"
#include "call_support.hpp"
#include "cat.hpp"
#include "cat_log.hpp"
#include "credentials.hpp"
#include "files.hpp"
#include "phone_subsystem.hpp"
#include "private_session.hpp"
#include "test_support.hpp"
#include "ticket_service_fake.hpp"
#include "wyrlog_state.hpp"
#include "wyr/redact.hpp"
#include "wyr/remote/support_text.hpp"
#include "wyr/remote/wire.hpp"

namespace wyr::support {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using remote::TicketError;
using testing::kDecoderSecret;
using testing::kDeviceId;
using testing::TicketService;
using wyr::testing::Reply;

// Short enough that a stalled answer costs a test little.
TicketLimits quick() {
    return TicketLimits{.total_timeout = 400ms, .connect_timeout = 400ms};
}
// For megabytes of attachments, which take seconds under the sanitizers.
TicketLimits roomy() {
    return TicketLimits{.total_timeout = 30s, .connect_timeout = 5s};
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string b64(std::string_view bytes) {
    return remote::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

json package_args(json changes = json::object()) {
    json args = {{"category", "bug"}, {"subject", "Freeze"}, {"body", "It stops.\n"}, {"deviceInfo", "Linux"},
                 {"uiText", "page"},  {"shotName", "my picture (1).png"}, {"shotB64", b64("PNG")},
                 {"extra", json::array({json::array({"crash log?.txt", "crash text"})})}};
    args.update(changes);
    return args;
}

// A desk on the fake, with logs, a documents folder and a clock of the test's own; it shows
// packages with the desktop's file manager, which finds the fake one on the test's session bus.
struct Desk {
    explicit Desk(std::string relay_url, bool linked = true, TicketLimits limits = quick())
        : files(testing::private_session().file_manager()),
          desk(SupportSetup{
              .credentials = [this]() -> std::optional<phone::DecoderCredentials> {
                  if (broken) throw std::runtime_error("the phone link's record is broken");
                  if (app != nullptr) return app->decoder_credentials();
                  if (!this->linked) return std::nullopt;
                  return phone::DecoderCredentials{relay, kDeviceId, kDecoderSecret};
              },
              .program_log_tail = [this](std::size_t lines) { return remote::tail_text(program_log, lines, SIZE_MAX); },
              .cat_log = [this] { return cat_log; },
              .documents_dir = [] { return shared_documents_dir(); },
              .now_ms = [this] { return now_ms; },
              .files = &desktop_file_manager(),
              .limits = limits,
          }),
          relay(std::move(relay_url)),
          linked(linked) {
        files.clear();
    }

    Result<json> call(const std::string& name, json args = json::object()) {
        for (const CommandSpec& spec : commands)
            if (spec.name == name) return spec.handler(Args(name, std::move(args)), CallContext{events, "main"});
        ADD_FAILURE() << "no command " << name;
        return Error{ErrorCode::unknown_command, name};
    }

    testing::FakeFileManager& files;
    SupportSubsystem desk;
    CommandList commands = desk.commands();
    wyr::testing::NoEvents events;
    wyr::testing::ScopedFolders home;
    std::string relay;
    bool linked;
    bool broken = false;
    // The phone link whose saved identity holds the credentials, when set.
    phone::WyrApp* app = nullptr;
    std::string program_log;
    std::string cat_log;
    std::int64_t now_ms = 1741338303000;  // 2025-03-07 09:05:03 UTC
};

// The command's support error object, or a marker when it succeeded.
json failure_of(const Result<json>& answer) {
    return answer.ok() ? json("succeeded: " + answer.value().dump()) : answer.error().details;
}

json error_json(std::string message, bool offline) {
    return remote::support_error_json({std::move(message), offline});
}

TEST(TicketCommands, EachCallReachesTheServiceWithBothHeaders) {
    TicketService service;
    Desk d(service.relay_url());

    EXPECT_EQ(d.call("support_create", {{"category", "bug"}, {"subject", "Freeze"}, {"body", "It stops.\nTwice."},
                                        {"deviceInfo", "Linux, 1.3.10"}})
                  .value(),
              json(1));
    EXPECT_EQ(d.call("support_reply", {{"id", 1}, {"body", "Still there."}}).value(), json(nullptr));
    const json list = d.call("support_list").value();
    ASSERT_EQ(list["tickets"].size(), 1u);
    EXPECT_EQ(list["tickets"][0]["subject"], "Freeze");
    const json ticket = d.call("support_get", {{"id", 1}}).value();
    EXPECT_EQ(ticket["body"], "It stops.\nTwice.");
    EXPECT_EQ(ticket["notes"][0]["body"], "Still there.");

    const auto requests = service.fake.requests();
    ASSERT_EQ(requests.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"POST", "/v1/decoder/tickets"},
        {"POST", "/v1/decoder/tickets/1/reply"},
        {"GET", "/v1/decoder/tickets"},
        {"GET", "/v1/decoder/tickets/1"},
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(std::make_pair(requests[i].method, requests[i].target), expected[i]);
        EXPECT_EQ(requests[i].headers.at("x-wyr-decoder-id"), kDeviceId);
        EXPECT_EQ(requests[i].headers.at("x-wyr-decoder-secret"), kDecoderSecret);
        EXPECT_EQ(requests[i].method == "POST", requests[i].has_header("content-type"));
    }
    EXPECT_EQ(requests[0].body,
              R"({"body":"It stops.\nTwice.","category":"bug","device_info":"Linux, 1.3.10","subject":"Freeze"})");
    EXPECT_TRUE(requests[2].body.empty());
}

TEST(TicketCommands, IdsAreWrittenInFullAndRefusedWhenNotWholeNumbers) {
    TicketService service;
    Desk d(service.relay_url());
    EXPECT_EQ(failure_of(d.call("support_get", {{"id", 0}})), error_json("Ticket not found.", false));
    (void)d.call("support_get", {{"id", UINT64_MAX}});
    const auto requests = service.fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/decoder/tickets/0");
    EXPECT_EQ(requests[1].target, "/v1/decoder/tickets/18446744073709551615");

    for (const json& id : {json(-1), json(1.5), json("12"), json(nullptr)}) {
        EXPECT_THROW((void)d.call("support_get", {{"id", id}}), ArgumentError) << id;
        EXPECT_THROW((void)d.call("support_reply", {{"id", id}, {"body", ""}}), ArgumentError) << id;
        EXPECT_THROW((void)d.call("support_upload_log", {{"id", id}, {"uiText", ""}}), ArgumentError) << id;
    }
    EXPECT_EQ(service.fake.requests().size(), 2u);
}

TEST(TicketCommands, UnlinkedDecoderIsToldToPairBeforeAnyRequest) {
    TicketService service;
    Desk d(service.relay_url(), false);
    const json huge_picture = std::string(5'000'000, 'A');
    const std::vector<std::pair<std::string, json>> calls = {
        {"support_list", json::object()},
        {"support_get", {{"id", 1}}},
        {"support_create", {{"category", ""}, {"subject", ""}, {"body", ""}, {"deviceInfo", ""}}},
        {"support_reply", {{"id", 1}, {"body", "x"}}},
        {"support_upload_log", {{"id", 1}, {"uiText", "x"}}},
        {"support_upload_text", {{"id", 1}, {"name", "a.txt"}, {"text", "x"}}},
        {"support_upload_screenshot", {{"id", 1}, {"name", "a.png"}, {"mime", "image/png"}, {"dataB64", "%%"}}},
        {"support_upload_screenshot", {{"id", 1}, {"name", "a.png"}, {"mime", "image/png"}, {"dataB64", huge_picture}}},
    };
    for (const auto& [name, args] : calls)
        EXPECT_EQ(failure_of(d.call(name, args)), error_json(std::string(remote::kPairFirst), false)) << name;
    EXPECT_EQ(d.call("support_paired").value(), json(false));
    d.linked = true;
    EXPECT_EQ(d.call("support_paired").value(), json(true));
    EXPECT_TRUE(service.fake.requests().empty());
}

TEST(TicketCommands, AFaultOfTheProgramStillAnswersTheViewsObject) {
    Desk d("wss://127.0.0.1:9/ws");
    d.broken = true;
    EXPECT_EQ(failure_of(d.call("support_list")),
              error_json("internal error: the request failed unexpectedly", false));
}

// A second server on another port: a redirect there must not carry the decoder's headers.
struct Elsewhere {
    wyr::testing::HttpsFake fake;
    std::string url() const { return fake.url("/v1/decoder/tickets"); }
};

TEST(TicketClient, EachFaultOfTheServiceOrTheNetworkIsTheViewsError) {
    TicketService service;
    Elsewhere elsewhere{wyr::testing::HttpsFake(service.trusted.ca.leaf({"127.0.0.1"}))};
    elsewhere.fake.route("/v1/decoder/tickets", Reply::json(R"({"tickets":[]})"));
    const TicketClient client(service.relay_url(), kDeviceId, kDecoderSecret, quick());
    const std::string missing(remote::kTicketServiceMissing);
    struct Case {
        const char* name;
        Reply reply;
        std::string message_start;  // the whole message unless it ends in '('
        bool offline;
    };
    const std::vector<Case> cases = {
        {"404 HTML", Reply{.status = 404, .content_type = "text/html", .body = "<h1>Not Found</h1>"}, missing, true},
        {"404 JSON", Reply::with_status(404, R"({"error":"Tickets are off for now."})"), "Tickets are off for now.",
         false},
        {"503 empty", Reply{.status = 503, .body = ""}, "the server answered 503", true},
        {"507", Reply::with_status(507, "{}"), "the server answered 507", false},
        {"500 error", Reply::with_status(500, R"({"error":"Database unavailable."})"), "Database unavailable.", true},
        {"403 numeric error", Reply::with_status(403, R"({"error":403})"), "the server answered 403", false},
        {"200 empty", Reply::json(""), "bad answer from the server: the answer is empty", true},
        {"200 not JSON", Reply::json(R"({"tickets":[)"), "bad answer from the server: ", true},
        {"over 4 MiB", Reply::oversize(4 * 1024 * 1024 + 1), "bad answer from the server: answer too large", true},
        {"stalled", Reply{.body = "{}", .delay_before_headers = 2s}, "can't reach the server (", true},
        {"body cut off", Reply{.body = R"({"tickets":[]})", .close_mid_body = true}, "can't reach the server (", true},
        {"redirect to http", Reply::redirect("http://127.0.0.1:1/v1/decoder/tickets", 307), "can't reach the server (",
         true},
        {"redirect elsewhere", Reply::redirect(elsewhere.url(), 307), "can't reach the server (", true},
    };
    for (const Case& c : cases) {
        service.fail_next(c.reply);
        const auto answer = client.list_tickets();
        ASSERT_TRUE(std::holds_alternative<TicketError>(answer)) << c.name;
        const TicketError error = std::get<TicketError>(answer);
        EXPECT_TRUE(error.message.starts_with(c.message_start)) << c.name << ": " << error.message;
        if (!c.message_start.ends_with('(') && !c.message_start.ends_with(": "))
            EXPECT_EQ(error.message, c.message_start) << c.name;
        EXPECT_EQ(error.offline, c.offline) << c.name;
        EXPECT_EQ(error.message.find(kDecoderSecret), std::string::npos) << c.name;
    }
    EXPECT_TRUE(elsewhere.fake.requests().empty());
}

TEST(TicketClient, NewTicketNeedsAWholeNumberId) {
    TicketService service;
    const TicketClient client(service.relay_url(), kDeviceId, kDecoderSecret, quick());
    const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> cases = {
        {R"({"id":"17"})", std::nullopt}, {R"({"id":-1})", std::nullopt}, {R"({"id":17.0})", std::nullopt},
        {R"({"id":0,"extra":true})", 0},  {R"({"ok":true})", std::nullopt},
    };
    for (const auto& [answer, id] : cases) {
        service.fail_next(Reply::with_status(201, answer));
        const auto made = client.create_ticket("bug", "s", "b", "d");
        if (id) {
            EXPECT_EQ(std::get<std::uint64_t>(made), *id) << answer;
        } else {
            EXPECT_EQ(std::get<TicketError>(made), (TicketError{std::string(remote::kNoTicketNumber), false})) << answer;
        }
    }
}

TEST(TicketClient, BaseFollowsTheRelayAndIsHttpsOnly) {
    const std::vector<std::pair<std::string, std::string>> bases = {
        {"wss://tickets.example/ws/", "https://tickets.example"},
        {"wss://tickets.example///", "https://tickets.example"},
        {"ws://tickets.example", "http://tickets.example"},
    };
    for (const auto& [relay, base] : bases) EXPECT_EQ(TicketClient(relay, "d", "s").base_url(), base) << relay;

    // Neither reaches the network: the secret goes over https or not at all.
    for (const char* relay : {"ws://127.0.0.1:9/ws", "127.0.0.1:9/ws"}) {
        const auto answer = TicketClient(relay, kDeviceId, kDecoderSecret, quick()).list_tickets();
        const TicketError error = std::get<TicketError>(answer);
        EXPECT_TRUE(error.message.starts_with("can't reach the server (")) << relay;
        EXPECT_TRUE(error.offline);
    }
}

// A loopback port whose accept queue is full, so the kernel drops every further connection
// attempt unanswered, as on a route that leads nowhere.
class UnroutablePort {
public:
    UnroutablePort() : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address = transmit::testing::loopback(0);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("UnroutablePort: no socket");
        port_ = ntohs(address.sin_port);
        // A queue of length 0 still holds one connection: once it is in, the queue is full.
        client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(client_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        pollfd connected{client_, POLLOUT, 0};
        if (::poll(&connected, 1, 5000) != 1) throw std::runtime_error("UnroutablePort: the queue did not fill");
    }
    ~UnroutablePort() {
        ::close(client_);
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    int listener_;
    int client_ = -1;
    std::uint16_t port_ = 0;
};

TEST(TicketClient, NetworkDownFailsOfflineWithinTheLimit) {
    wyr::testing::SilentListener silent;
    UnroutablePort unroutable;
    const auto relay = [](std::uint16_t port) { return "wss://127.0.0.1:" + std::to_string(port) + "/ws"; };
    struct Network {
        const char* name;
        std::string relay;
        TicketLimits limits;
        std::chrono::milliseconds bound;  // the limit that applies, with room for a loaded machine
    };
    const std::vector<Network> networks = {
        {"nothing listening", relay(transmit::testing::free_port()), quick(), 5s},
        {"a server that never answers", relay(silent.port()),
         TicketLimits{.total_timeout = 300ms, .connect_timeout = 300ms}, 5s},
        // The connect limit alone ends it: the whole request could take a minute.
        {"no route", relay(unroutable.port()), TicketLimits{.total_timeout = 60s, .connect_timeout = 300ms}, 10s},
    };
    const std::vector<std::pair<std::string, json>> calls = {
        {"support_list", json::object()},
        {"support_get", {{"id", 1}}},
        {"support_create", {{"category", "bug"}, {"subject", "s"}, {"body", "b"}, {"deviceInfo", "d"}}},
        {"support_reply", {{"id", 1}, {"body", "x"}}},
        {"support_upload_log", {{"id", 1}, {"uiText", "x"}}},
        {"support_upload_text", {{"id", 1}, {"name", "a.txt"}, {"text", "x"}}},
        {"support_upload_screenshot", {{"id", 1}, {"name", "a.png"}, {"mime", "image/png"}, {"dataB64", "UE5H"}}},
    };
    for (const Network& network : networks) {
        Desk d(network.relay, true, network.limits);
        for (const auto& [name, args] : calls) {
            const auto started = std::chrono::steady_clock::now();
            const json error = failure_of(d.call(name, args));
            EXPECT_EQ(error["offline"], true) << network.name << ": " << name << " " << error;
            EXPECT_TRUE(error["message"].get<std::string>().starts_with("can't reach the server ("))
                << network.name << ": " << name << " " << error;
            EXPECT_LT(std::chrono::steady_clock::now() - started, network.bound) << network.name << ": " << name;
        }
        // What needs no network still works: the package is the way out when tickets fail.
        EXPECT_EQ(d.call("support_paired").value(), json(true)) << network.name;
        EXPECT_EQ(d.call("support_log_preview", {{"uiText", "ui"}}).value(), json("ui")) << network.name;
        EXPECT_TRUE(d.call("support_save_package", package_args()).ok()) << network.name;
    }
}

TEST(TicketAttachments, PictureTextAndLogAsTheServiceReceivesThem) {
    TicketService service;
    Desk d(service.relay_url(), true, roomy());
    ASSERT_EQ(d.call("support_create", {{"category", "bug"}, {"subject", "s"}, {"body", "b"}, {"deviceInfo", "d"}})
                  .value(),
              json(1));
    const auto screenshot = [&](std::string name, std::string data) {
        return d.call("support_upload_screenshot",
                      {{"id", 1}, {"name", std::move(name)}, {"mime", "image/png"}, {"dataB64", std::move(data)}});
    };
    const std::string limit(kPictureMaxBytes, '\x7f');
    const auto sent = screenshot("my shot (1).png", " " + b64(limit) + "\n");
    EXPECT_TRUE(sent.ok()) << failure_of(sent);
    EXPECT_EQ(failure_of(screenshot("a.png", b64(limit + "x"))), error_json(std::string(kPictureTooBig), false));
    EXPECT_EQ(failure_of(screenshot("a.png", "data:image/png;base64," + b64("png"))),
              error_json(std::string(kPictureUnreadable), false));
    EXPECT_EQ(failure_of(screenshot("a.png", "QQ")), error_json(std::string(kPictureUnreadable), false));
    EXPECT_TRUE(screenshot("\xc3\xa9 \xc3\xa9", "").ok());

    std::string tail;
    while (tail.size() < remote::kUploadTextMaxBytes) tail += "abc\n";
    ASSERT_EQ(tail.size(), remote::kUploadTextMaxBytes);
    const std::string over = "x" + tail;
    EXPECT_TRUE(d.call("support_upload_text", {{"id", 1}, {"name", "../../x.txt"}, {"text", over}}).ok());
    EXPECT_TRUE(d.call("support_upload_text", {{"id", 1}, {"name", ""}, {"text", "short"}}).ok());
    d.program_log = "2025-03-07 09:00:00.000Z [cat] connected\n";
    EXPECT_TRUE(d.call("support_upload_log", {{"id", 1}, {"uiText", "Page says hi"}}).ok());

    const json files = service.ticket(1)["files"];
    ASSERT_EQ(files.size(), 5u);
    const auto decoded = [&](std::size_t i) {
        const auto bytes = remote::base64_decode(files[i]["data_b64"].get<std::string>());
        return std::string(bytes->begin(), bytes->end());
    };
    EXPECT_EQ(files[0]["name"], "myshot1.png");
    EXPECT_EQ(files[0]["kind"], "screenshot");
    EXPECT_EQ(files[0]["mime"], "image/png");
    EXPECT_EQ(decoded(0), limit);
    EXPECT_EQ(files[1]["name"], "screenshot.png");
    EXPECT_EQ(decoded(1), "");
    EXPECT_EQ(files[2]["name"], "....x.txt");
    EXPECT_EQ(files[2]["kind"], "log");
    EXPECT_EQ(files[2]["mime"], "text/plain");
    // The redaction drops the last line feed, as it does for every text.
    EXPECT_TRUE(decoded(2) == std::string(remote::kOlderLinesCut) + "\n" + tail.substr(0, tail.size() - 1));
    EXPECT_EQ(files[3]["name"], "log.txt");
    EXPECT_EQ(files[4]["name"], "decoder-log.txt");
    EXPECT_EQ(files[4]["kind"], "log");
    EXPECT_EQ(decoded(4), "Page says hi\n\n=== Program log ===\n2025-03-07 09:00:00.000Z [cat] connected");
}

TEST(SupportLogText, ProgramLogElseCatLogWithinTheBudget) {
    Desk d("wss://127.0.0.1:9/ws");
    EXPECT_EQ(d.desk.desk().support_log_text("ui"), "ui");

    for (int i = 0; i < 20; ++i) d.cat_log += "12:00:0" + std::to_string(i % 10) + ".000  FA;\n";
    const std::string with_cat = d.desk.desk().support_log_text("ui");
    EXPECT_TRUE(with_cat.starts_with("ui\n\n=== Radio (CAT) log ===\n12:00:00.000  FA;\n"));
    EXPECT_EQ(std::count(with_cat.begin(), with_cat.end(), '\n'), 3 + 19);

    for (int i = 0; i < 3000; ++i) d.program_log += "line " + std::to_string(i) + "\n";
    const std::string with_program = d.desk.desk().support_log_text("ui");
    EXPECT_TRUE(with_program.starts_with("ui\n\n=== Program log ===\nline 1500\n"));
    EXPECT_TRUE(with_program.ends_with("\nline 2999"));

    // The page's text is never cut; the log gets what is left of 1 MiB, here nothing.
    std::string full;
    while (full.size() < kLogBudgetBytes) full += "word ";
    full.resize(kLogBudgetBytes);
    EXPECT_TRUE(d.desk.desk().support_log_text(full) == full + "\n\n=== Program log ===\n");
    const std::string almost = full.substr(0, kLogBudgetBytes - 20);
    EXPECT_TRUE(d.desk.desk().support_log_text(almost) == almost + "\n\n=== Program log ===\nline 2998\nline 2999");

    d.program_log = std::string("connected as ") + kDeviceId + " with " + kDecoderSecret + "\n";
    EXPECT_EQ(d.call("support_log_preview", {{"uiText", std::string("my id ") + kDeviceId}}).value(),
              "my id [removed]\n\n=== Program log ===\nconnected as [removed] with [removed]");
}

std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The program's own log files and CAT log behind the desk, as the program hands them over.
TEST(SupportLogText, ReadsTheRotatedProgramLogFilesElseTheCatLog) {
    wyr::testing::ScopedFolders folders;
    ProgramLog program_log([] { return std::int64_t{1741338303000000}; });
    transmit::CatLog cat_log([] { return std::int64_t{1741338303000}; });
    SupportSubsystem desk(SupportSetup{
        .credentials = [] { return std::optional(phone::DecoderCredentials{"wss://h/ws", kDeviceId, kDecoderSecret}); },
        .program_log_tail = [&program_log](std::size_t lines) { return program_log.tail(lines); },
        .cat_log = [&cat_log] { return cat_log.snapshot(); },
        .documents_dir = [] { return shared_documents_dir(); },
        .now_ms = [] { return std::int64_t{0}; },
    });
    cat_log.line(std::string("FA; from ") + kDeviceId);
    EXPECT_EQ(desk.desk().support_log_text("ui"), "ui\n\n=== Radio (CAT) log ===\n09:05:03.000  FA; from [removed]");

    const std::filesystem::path logs = folders.data_home() / "logs";
    std::filesystem::create_directories(logs);
    std::ofstream(logs / "decoder.2.log") << "not UTF-8 \xff\n";
    std::ofstream(logs / "decoder.1.log") << "older line\r\n";
    program_log.install(folders.data_home());
    program_log.line("app", std::string("Remote - secret is ") + kDecoderSecret);
    const std::string text = desk.desk().support_log_text("ui");
    EXPECT_TRUE(text.starts_with("ui\n\n=== Program log ===\nolder line\n")) << text;
    EXPECT_TRUE(text.ends_with("[app] Remote - secret is [removed]")) << text;
    EXPECT_EQ(text.find("UTF-8"), std::string::npos) << text;
}

// The CAT log of a real session with hamlib's dummy rig behind rigctld, read back as the program
// reads it when no program log has been written yet.
TEST(SupportLogText, WithoutAProgramLogShowsARealRigctldSessionsCatLog) {
    transmit::testing::Rigctld rigctld;
    ASSERT_TRUE(rigctld.ready());
    wyr::testing::ScopedFolders folders;
    transmit::CatLog cat_log([] { return std::int64_t{1741338303000}; });
    {
        wyr::testing::NoEvents events;
        transmit::Cat cat(events, cat_log);
        transmit::CatConfig config;
        config.kind = "rigctld";
        config.rigctld_port = rigctld.port;
        config.poll_s = 30;
        // The radio settings go into the connect line as typed, a pasted secret too.
        config.flex_host = kDecoderSecret;
        const auto connected = cat.connect(config, folders.data_home());
        ASSERT_TRUE(connected.ok()) << connected.error().text;
        ASSERT_TRUE(cat.set_freq(7074000).ok());
        const transmit::PttOwner owner = cat.new_ptt_owner();
        ASSERT_TRUE(cat.key_ptt(owner).ok());
        ASSERT_TRUE(cat.release_ptt(owner).ok());
        cat.disconnect();
    }
    ProgramLog no_program_log([] { return std::int64_t{0}; });
    SupportSubsystem desk(SupportSetup{
        .credentials = [] { return std::optional(phone::DecoderCredentials{"wss://h/ws", kDeviceId, kDecoderSecret}); },
        .program_log_tail = [&no_program_log](std::size_t lines) { return no_program_log.tail(lines); },
        .cat_log = [&cat_log] { return cat_log.snapshot(); },
        .documents_dir = [] { return shared_documents_dir(); },
        .now_ms = [] { return std::int64_t{0}; },
    });

    const std::string text = desk.desk().support_log_text("ui");
    const std::string heading = "ui\n\n=== Radio (CAT) log ===\n";
    ASSERT_TRUE(text.starts_with(heading)) << text;
    const std::vector<std::string> in_order = {
        "09:05:03.000  connect: kind=rigctld flex_host=[removed] ",
        "09:05:03.000  connected: ",
        " freq=",
        "09:05:03.000  program sent: set frequency 7074000 Hz -> ok\n",
        "09:05:03.000  program sent: PTT on -> ok\n",
        "09:05:03.000  program sent: PTT off -> ok\n",
    };
    std::size_t at = 0;
    for (const std::string& part : in_order) {
        at = text.find(part, at);
        ASSERT_NE(at, std::string::npos) << part << " in\n" << text;
    }
    EXPECT_EQ(text.find(kDecoderSecret), std::string::npos);

    // The whole session fits the 1500 lines and 1 MiB: every line of the CAT log is there.
    const std::string session = cat_log.snapshot();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              std::count(heading.begin(), heading.end(), '\n') + std::count(session.begin(), session.end(), '\n'));
}

TEST(SupportPackage, WritesTheFolderAndShowsIt) {
    Desk d("wss://127.0.0.1:9/ws");
    d.program_log = "one\ntwo\n";
    const std::string folder = d.call("support_save_package", package_args()).value().get<std::string>();
    EXPECT_EQ(std::filesystem::path(folder),
              d.home.home() / "Documents" / "QuorvaneHamRadio" / "support_250307_090503");
    EXPECT_EQ(file_names(folder),
              (std::vector<std::string>{"crashlog.txt", "decoder-log.txt", "mypicture1.png", "request.txt"}));
    EXPECT_EQ(read_file(folder + "/request.txt"), "Type: bug\nTitle: Freeze\n\nIt stops.\n\n\n---\nLinux\n");
    EXPECT_EQ(read_file(folder + "/decoder-log.txt"), "page\n\n=== Program log ===\none\ntwo");
    EXPECT_EQ(read_file(folder + "/crashlog.txt"), "crash text");
    EXPECT_EQ(read_file(folder + "/mypicture1.png"), "PNG");
    // Opened as a folder window, by its file: URI.
    const std::string uri = "file://" + folder;
    EXPECT_EQ(d.files.calls(), (std::vector<testing::ShownCall>{{"ShowFolders", {uri}}}));

    // The same second again: a folder of its own, nothing of the first replaced.
    const json lean = package_args({{"uiText", " \n "},
                                    {"shotName", ".."},
                                    {"extra", json::array({json::array({"??", "text"}), json::array({"a.txt", " "}),
                                                           json::array({"request.txt", "mine"})})}});
    const std::string second = d.call("support_save_package", lean).value().get<std::string>();
    EXPECT_EQ(second, folder + "_2");
    EXPECT_EQ(file_names(second), (std::vector<std::string>{"request.txt", "screenshot.png"}));
    EXPECT_EQ(read_file(folder + "/mypicture1.png"), "PNG");
    EXPECT_EQ(d.call("support_save_package", lean).value(), folder + "_3");
}

TEST(SupportPackage, AnUnreadablePictureWritesNothing) {
    Desk d("wss://127.0.0.1:9/ws");
    const auto answer = d.call("support_save_package", package_args({{"shotB64", "data:image/png;base64,UE5H"}}));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text, kPictureUnreadable);
    EXPECT_TRUE(answer.error().details.is_null());
    EXPECT_FALSE(std::filesystem::exists(d.home.home() / "Documents" / "QuorvaneHamRadio" / "support_250307_090503"));
    EXPECT_TRUE(d.files.calls().empty());
    EXPECT_THROW((void)d.call("support_save_package", package_args({{"extra", json::array({"a.txt"})}})), ArgumentError);
}

TEST(SupportPackage, FolderNameIsTheUtcStamp) {
    EXPECT_EQ(package_folder_name(1741338303999), "support_250307_090503");
    EXPECT_EQ(package_folder_name(946684800000), "support_000101_000000");
}

// The contents of every file of the folders.
std::string everything_saved(const std::vector<std::string>& folders) {
    std::string saved;
    for (const std::string& folder : folders)
        for (const auto& entry : std::filesystem::directory_iterator(folder)) saved += read_file(entry.path());
    return saved;
}

// Every body the service received, and its ticket's attachments decoded.
std::string everything_sent(const TicketService& service, std::uint64_t id) {
    std::string sent = service.all_bodies();
    // Attachments travel as Base64: look inside them too.
    const json files = service.ticket(id)["files"];
    for (const json& file : files) {
        const auto bytes = remote::base64_decode(file["data_b64"].get<std::string>());
        sent += std::string(bytes->begin(), bytes->end());
    }
    return sent;
}

// A home seeded with the secrets the program holds, each read the way the program reads it: the
// keyring entries of every service in a real Secret Service (through the settings' load, the
// WYRlog state and the phone link's identity), the relay token and pairing secret the relay
// client registers, and material the operator types or the logs hold. None may reach a body the service received or a file of a
// package.
TEST(SupportLeaks, NoPlantedSecretLeavesOrIsSaved) {
    TicketService service;
    Desk d(service.relay_url());
    testing::private_session().start_keyring();
    SecretServiceStore keyring_store{std::string(kAppIdentifier)};
    wyr::testing::NoEvents phone_events;
    phone::PhoneSubsystem phone_link({.events = phone_events,
                                      .credentials = keyring_store,
                                      .data_dir = [] { return app_data_dir(); },
                                      .halt_tx = [] {},
                                      .rig_connected = [] { return false; },
                                      .unix_seconds = [] { return std::int64_t{1741338303}; },
                                      .tick_thread = false});
    d.app = &phone_link.app();

    const std::string x25519_key = b64(std::string(32, '\x5a'));  // the decoder's X25519 key as the file holds it
    const std::vector<std::pair<std::string, std::string>> keyring = {
        {"services.qrz_pass", "kr-PLANTED-qrzpass-91"},
        {"services.qrz_key", "A1B2-PLANTED-C3D4"},
        {"services.qslmaster_key", "qsm-PLANTED-5d2e7f"},
        {"services.lotw_pass", "lotw-PLANTED-pw"},
        {"services.eqsl_pass", "eqsl-PLANTED-pw"},
        {"remote.pin", "pin-PLANTED-2468"},
        {std::string(logbook::kWyrlogKeyEntry), "wyrlog-PLANTED-0ab3"},
        {std::string(phone::kKeypairSecretEntry), x25519_key},
        {std::string(phone::kDecoderSecretEntry), kDecoderSecret},
    };
    for (const auto& [entry, secret] : keyring) ASSERT_TRUE(keyring_store.set(entry, secret).ok()) << entry;
    ASSERT_TRUE(write_config_file("settings.json", R"({"services":{"qrz_user":"K1ABC"}})").ok());
    ASSERT_TRUE(load_settings(keyring_store).ok());
    logbook::WyrlogState wyrlog({.data_dir = [] { return app_data_dir(); },
                                 .credentials = &keyring_store,
                                 .now_secs = [] { return std::int64_t{1741338303}; }});
    wyrlog.load();
    const auto data = app_data_dir();
    ASSERT_TRUE(data.ok());
    ASSERT_TRUE(write_file(data.value() / phone::kWyrAppFileName,
                           json{{"device_id", kDeviceId}, {"relay_url", service.relay_url()}}.dump(), false)
                    .ok());
    ASSERT_TRUE(d.call("support_paired").value().get<bool>());

    // What the relay client registers once it runs: the account token and a pairing secret.
    const std::string token = "eyJhbGciOiJFZERTQSJ9.PLANTED-token.c2lnbmF0dXJl";
    const std::string pairing_secret = "9f1c2e3d4b5a69788796a5b4c3d2e1f0";
    register_known_secret(token);
    register_known_secret(pairing_secret);

    std::vector<std::string> planted = {kDeviceId, token, pairing_secret, "op.planted@example.org",
                                        "eyPLANTEDbearer0123456789abcdef", "HomeNet-PLANTED-5G", "Shack-PLANTED-24",
                                        "sk-PLANTED-typed-1234567890abcdef"};
    std::string material;
    for (const auto& [entry, secret] : keyring) {
        planted.push_back(secret);
        material += "value " + secret + "\n";
    }
    material += "token " + token + " pairing " + pairing_secret + " for " + kDeviceId + "\n";
    material += "mail op.planted@example.org\n";
    material += "Authorization: Bearer eyPLANTEDbearer0123456789abcdef\n";
    material += "api_key=sk-PLANTED-typed-1234567890abcdef\n";
    d.program_log = material + "wifi ssid: HomeNet-PLANTED-5G\nSSID=HomeNet-PLANTED-5G\n";
    d.cat_log = material + "12:00:00.000  rig reports: wlan SSID: Shack-PLANTED-24\n";

    ASSERT_EQ(d.call("support_create",
                     {{"category", "bug"}, {"subject", "key sk-PLANTED-typed-1234567890abcdef"}, {"body", material},
                      {"deviceInfo", material}})
                  .value(),
              json(1));
    EXPECT_TRUE(d.call("support_reply", {{"id", 1}, {"body", material}}).ok());
    EXPECT_TRUE(d.call("support_upload_text", {{"id", 1}, {"name", "notes.txt"}, {"text", material}}).ok());
    const auto package = [&] {
        return d
            .call("support_save_package",
                  package_args({{"subject", material}, {"body", material}, {"deviceInfo", material}, {"uiText", material},
                                {"extra", json::array({json::array({"extra.txt", material})})}}))
            .value()
            .get<std::string>();
    };
    // Once with the program log, once with only the CAT log to fall back to.
    EXPECT_TRUE(d.call("support_upload_log", {{"id", 1}, {"uiText", material}}).ok());
    std::vector<std::string> folders = {package()};
    d.program_log.clear();
    EXPECT_TRUE(d.call("support_upload_log", {{"id", 1}, {"uiText", material}}).ok());
    folders.push_back(package());

    const std::string sent = everything_sent(service, 1);
    const std::string saved = everything_saved(folders);
    ASSERT_EQ(service.ticket(1)["files"].size(), 3u);
    for (const std::string& secret : planted) {
        EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
        EXPECT_EQ(saved.find(secret), std::string::npos) << secret;
    }
    // Both logs went out, with their secrets removed.
    for (const std::string& text : {sent, saved}) {
        EXPECT_NE(text.find("=== Program log ==="), std::string::npos);
        EXPECT_NE(text.find("=== Radio (CAT) log ==="), std::string::npos);
        EXPECT_NE(text.find("[removed]"), std::string::npos);
    }
}

}  // namespace
}  // namespace wyr::support
