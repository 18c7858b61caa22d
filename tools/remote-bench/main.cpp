// remote-bench [seconds]: the remote screen's server on 127.0.0.1 with a busy neighbour on
// 127.0.0.2 (200 idle connections, its own waiting polls), and a browser on 127.0.0.1 that
// long-polls as the remote page does. Prints:
//   - push-to-browser latency: from remote_push to the poll answer read by the browser;
//   - bytes per second to the browser on a busy band, over `seconds` (default 30, two FT8 slots);
//   - the resident size before and after 10,000 pushes, and after 10,000 more.
//
// The busy band is the main window's stream as it pushes it: a "wf" message per waterfall row
// (683 levels, five a second) and, at each slot's end, about 56 decodes arriving over 2 s, each
// change sent 150 ms later as a "state" patch holding the whole decode list (900 rows at the
// start, as a session that has run a while holds, and kept to 1000) and the other fields a
// decode changes (the heard stations, the sequence log, the last slot).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "remote_server.hpp"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kPin = "482913";

std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A keep-alive HTTP client bound to one local address, as a browser tab is.
class Client {
public:
    Client(const std::string& source, std::uint16_t port) : stream_(io_), port_(port) {
        beast::get_lowest_layer(stream_).socket().open(tcp::v4());
        beast::get_lowest_layer(stream_).socket().bind({net::ip::make_address_v4(source), 0});
        stream_.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
    }

    // The answer's body; `wire` counts every byte of the answer, head included.
    std::string request(http::verb verb, const std::string& target, const std::string& body = {},
                        std::size_t* wire = nullptr) {
        http::request<http::string_body> req(verb, target, 11);
        req.set(http::field::host, fmt::format("127.0.0.1:{}", port_));
        if (!token_.empty()) req.set("X-Token", token_);
        if (verb == http::verb::post) req.set(http::field::content_type, "application/json");
        req.body() = body;
        req.prepare_payload();
        http::write(stream_, req);
        http::response<http::string_body> res;
        const std::size_t read = http::read(stream_, buffer_, res);
        if (wire) *wire += read;
        return res.body();
    }

    void login() {
        token_ = json::parse(request(http::verb::post, "/api/login", json{{"pin", kPin}}.dump()))["token"];
    }

private:
    net::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::uint16_t port_;
    std::string token_;
};

// Polls until stopped, as the remote page does, handing each answer to `seen`.
void poll_loop(Client& client, const std::atomic<bool>& stop, const std::function<void(const json&, std::size_t)>& seen) {
    std::uint64_t after = 0;
    while (!stop) {
        std::size_t wire = 0;
        const json answer = json::parse(client.request(http::verb::get, fmt::format("/api/poll?after={}", after), {}, &wire));
        after = answer["seq"].get<std::uint64_t>();
        seen(answer, wire);
    }
}

json decode_record(int n, std::int64_t slot_ms) {
    return {{"slot", "261220_021530"}, {"slot_ms", slot_ms}, {"snr", -12 + n % 20}, {"dt", 0.3},
            {"freq", 300 + (n * 37) % 2500}, {"message", fmt::format("CQ JA{}XYZ PM{:02}", n % 10, n % 100)},
            {"ap", nullptr}, {"method", "bp"}, {"matches", 77}, {"sync", 12.5},
            {"key", fmt::format("{}-{}", slot_ms, n)}, {"country", "Japan"}, {"worked", false}, {"newDxcc", false}};
}

std::string wf_row(std::mt19937& random, std::int64_t t_ms) {
    std::vector<int> bins(683);
    for (int& b : bins) b = static_cast<int>(random() % 256);
    return json{{"t", "wf"}, {"rows", json::array({json{{"b", bins}, {"t", t_ms}}})}}.dump();
}

struct Figures {
    std::vector<double> latency_ms;
    std::size_t wire_bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 30.0;
    wyr::remote::RemoteOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.pin = kPin;
    auto started = wyr::remote::start_remote_server(std::move(options));
    if (!started.ok()) {
        std::fprintf(stderr, "remote-bench: %s\n", started.error().text.c_str());
        return 1;
    }
    auto server = std::move(started).value();
    const std::uint16_t port = server->port();

    // The neighbour: its polls first, then idle connections until its places are full.
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Client>> neighbours;
    std::vector<std::thread> neighbour_polls;
    for (int i = 0; i < 4; ++i) {
        neighbours.push_back(std::make_unique<Client>("127.0.0.2", port));
        neighbours.back()->login();
    }
    for (auto& n : neighbours)
        neighbour_polls.emplace_back([&stop, &client = *n] {
            try {
                poll_loop(client, stop, [](const json&, std::size_t) {});
            } catch (...) {
                // Cut off when the server stops.
            }
        });
    net::io_context io;
    std::vector<tcp::socket> idle;
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(io);
        idle.back().open(tcp::v4());
        idle.back().bind({net::ip::make_address_v4("127.0.0.2"), 0});
        idle.back().connect({net::ip::address_v4::loopback(), port});
    }

    // The browser.
    Client browser("127.0.0.1", port);
    browser.login();
    std::mutex mutex;
    Figures figures;  // guarded by mutex
    bool counting_bytes = false;  // guarded by mutex
    std::thread browser_thread([&] {
        try {
            poll_loop(browser, stop, [&](const json& answer, std::size_t wire) {
                const std::int64_t at = now_us();
                std::lock_guard lock(mutex);
                if (counting_bytes) figures.wire_bytes += wire;
                for (const json& m : answer["msgs"])
                    if (m.contains("pushed_us")) figures.latency_ms.push_back((at - m["pushed_us"].get<std::int64_t>()) / 1000.0);
            });
        } catch (...) {
        }
    });

    // Latency: pushes 20 ms apart, each waking the browser's waiting poll.
    for (int i = 0; i < 500; ++i) {
        server->push(json{{"t", "state"}, {"patch", {{"armed", i % 2 == 0}}}, {"pushed_us", now_us()}}.dump());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // The busy band in real time.
    {
        std::lock_guard lock(mutex);
        counting_bytes = true;
    }
    std::mt19937 random(7);
    // A session that has run a while: the decode list is near its 1000 rows.
    json decodes = json::array();
    for (int i = 0; i < 900; ++i) decodes.push_back(decode_record(i, -15'000 * (1 + i / 60)));
    json heard = json::object();
    json seq = json::array();
    const auto begun = Clock::now();
    std::int64_t sent_rows = 0;
    int decoded = 0;
    for (auto t = std::chrono::milliseconds(0); t < std::chrono::milliseconds(static_cast<long>(seconds * 1000));
         t += std::chrono::milliseconds(50)) {
        std::this_thread::sleep_until(begun + t);
        const std::int64_t ms = t.count();
        while (sent_rows * 200 <= ms) server->push(wf_row(random, ++sent_rows * 200));
        // The last 2 s of each slot bring its decodes, patched every 150 ms.
        const std::int64_t in_slot = ms % 15'000;
        if (in_slot >= 13'000 && ms % 150 < 50) {
            for (int k = 0; k < 4; ++k) {
                const json d = decode_record(decoded++, ms - in_slot);
                decodes.push_back(d);
                heard[fmt::format("JA{}XYZ", decoded % 10)] = {{"snr", d["snr"]}, {"grid", "PM95"}, {"last_ms", ms}};
                seq.push_back({{"id", decoded}, {"dir", "rx"}, {"text", d["message"]}, {"t", ms}});
            }
            if (decodes.size() > 1000) decodes.erase(decodes.begin(), decodes.begin() + 500);
            if (seq.size() > 300) seq.erase(seq.begin(), seq.begin() + 100);
            server->push(json{{"t", "state"},
                              {"patch", {{"decodes", decodes}, {"heard", heard}, {"seq", seq}, {"decoding", true},
                                         {"lastSlot", {{"slot_ms", ms - in_slot}, {"count", decoded}}}}}}
                             .dump());
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t band_bytes = 0;
    std::vector<double> latency;
    {
        std::lock_guard lock(mutex);
        counting_bytes = false;
        band_bytes = figures.wire_bytes;
        latency = figures.latency_ms;
    }

    // The queue keeps 600 messages, so the size settles once it is full: 10,000 pushes and then
    // 10,000 more should end at the same size.
    std::vector<long> rss{resident_kib()};
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 10'000; ++i) server->push(wf_row(random, i));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        rss.push_back(resident_kib());
    }

    stop = true;
    server->push("{}");
    server->stop();
    browser_thread.join();
    for (auto& t : neighbour_polls) t.join();

    std::sort(latency.begin(), latency.end());
    const double median = latency.empty() ? 0 : latency[latency.size() / 2];
    const double worst = latency.empty() ? 0 : latency.back();
    std::printf("push to browser: %zu pushes, median %.2f ms, worst %.2f ms (200 idle connections and 4 polls from 127.0.0.2)\n",
                latency.size(), median, worst);
    std::printf("busy band: %.0f bytes/s to the browser over %.0f s (%d decodes)\n", band_bytes / seconds, seconds, decoded);
    std::printf("resident size: %ld KiB before, %ld KiB after 10,000 pushes of a waterfall row, %ld KiB after 10,000 more\n",
                rss[0], rss[1], rss[2]);
    return 0;
}
