#pragma once
// Launches of the built program for the tests of the whole program: headless, in folders of
// their own, driven over the bridge's WebSocket as the page would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

extern char** environ;

namespace wyr::testing {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// HOME, the XDG folders and the runtime folder of one test's program launches.
class Folders {
public:
    Folders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wyr_program_test.XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ / "runtime");
        ::chmod((root_ / "runtime").c_str(), 0700);
    }
    ~Folders() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::vector<std::string> environment() const {
        return {"HOME=" + (root_ / "home").string(), "XDG_DATA_HOME=" + (root_ / "data").string(),
                "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                "XDG_RUNTIME_DIR=" + (root_ / "runtime").string()};
    }
    std::string log() const {
        std::ifstream in(root_ / "data" / "com.quorvane.wyrdecoder" / "logs" / "decoder.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Waits up to 5 s for the program log to hold text.
    bool log_gets(const std::string& text) const {
        for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(20ms))
            if (log().find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::filesystem::path root_;
};

inline const std::vector<std::string> kHeadless = {"--headless", "--port", "0"};

// One launch of wyr-decoder, by default --headless --port 0.
class Program {
public:
    explicit Program(const Folders& folders, std::vector<std::string> settings = {},
                     std::vector<std::string> arguments = kHeadless) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> env = settings;
        for (const std::string& entry : folders.environment()) env.push_back(entry);
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "HOME" && !name.starts_with("XDG_") && !name.starts_with("WYR_"))
                env.push_back(entry);
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            std::vector<char*> envp;
            for (std::string& entry : env) envp.push_back(entry.data());
            envp.push_back(nullptr);
            std::vector<char*> argv{const_cast<char*>(WYR_DECODER_BINARY)};
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execve(WYR_DECODER_BINARY, argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~Program() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(stdout_);
        ::close(stderr_);
    }

    // The first line of standard output (the page's address), or "" at its end or after 10 s.
    std::string first_line() { return next_line(stdout_, Clock::now() + 10s).value_or(""); }

    // The next line of standard error that holds text, or "" when none comes within 10 s.
    std::string error_line_with(std::string_view text) {
        const auto until = Clock::now() + 10s;
        while (const auto line = next_line(stderr_, until))
            if (line->find(text) != std::string::npos) return *line;
        return "";
    }

    // The exit status, or none when the program still runs after `limit`.
    std::optional<int> exit_status(std::chrono::milliseconds limit) {
        for (auto until = Clock::now() + limit; !status_; std::this_thread::sleep_for(5ms)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (Clock::now() >= until) {
                break;
            }
        }
        return status_;
    }

    void signal(int sig) { ::kill(pid_, sig); }

private:
    // The next whole line of fd; none at its end or at `until`.
    static std::optional<std::string> next_line(int fd, Clock::time_point until) {
        std::string line;
        while (Clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(fd, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return std::nullopt;
    }

    pid_t pid_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::optional<int> status_;
};

// The page's side of the bridge, as the main window would open it.
class Page {
public:
    explicit Page(const std::string& address) : ws_(io_) {
        const auto port_start = address.find(':', 5) + 1;
        port_ = static_cast<std::uint16_t>(std::stoi(address.substr(port_start)));
        const std::string token = address.substr(address.find("#token=") + 7);
        net::connect(ws_.next_layer(), std::array{tcp::endpoint(net::ip::address_v4::loopback(), port_)});
        // No read may hang a test.
        const timeval limit{10, 0};
        ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
        ws_.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type& req) { req.set(beast::http::field::origin, origin); }));
        ws_.handshake("127.0.0.1:" + std::to_string(port_), "/bridge?token=" + token + "&label=main");
    }

    void send(const std::string& cmd, const json& args = json::object()) {
        ws_.write(net::buffer(json{{"id", ++id_}, {"cmd", cmd}, {"args", args}}.dump()));
    }
    // The next frame; none once the program has closed the connection.
    std::optional<json> next() {
        beast::flat_buffer buffer;
        beast::error_code ec;
        ws_.read(buffer, ec);
        if (ec) return std::nullopt;
        return json::parse(beast::buffers_to_string(buffer.data()));
    }
    // The answer's value; fails the test when the next frame is anything else.
    json answer(const std::string& cmd, const json& args = json::object()) {
        send(cmd, args);
        const std::optional<json> frame = next();
        if (!frame || frame->value("id", 0) != id_ || !frame->contains("ok")) {
            ADD_FAILURE() << cmd << " answered " << (frame ? frame->dump() : "nothing");
            return "no answer";
        }
        return (*frame)["ok"];
    }
    // The answer to `cmd` (its "ok" or its "err" frame), passing over the events sent before it;
    // none when the program closed the connection first.
    std::optional<json> reply(const std::string& cmd, const json& args = json::object()) {
        send(cmd, args);
        while (const std::optional<json> frame = next()) {
            if (frame->value("id", 0) == id_) return frame;
        }
        return std::nullopt;
    }
    // The first event named `name` whose payload satisfies `wanted`, within `limit`.
    std::optional<json> event(const std::string& name, const std::function<bool(const json&)>& wanted,
                              std::chrono::milliseconds limit) {
        for (const auto until = Clock::now() + limit; Clock::now() < until;) {
            const std::optional<json> frame = next();
            if (!frame) return std::nullopt;
            if (frame->value("event", "") == name && wanted((*frame)["payload"])) return frame->at("payload");
        }
        return std::nullopt;
    }

private:
    net::io_context io_;
    websocket::stream<tcp::socket> ws_;
    std::uint16_t port_ = 0;
    int id_ = 0;
};

}  // namespace wyr::testing
