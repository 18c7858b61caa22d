/*
 * Times two ways in which network data becomes events. The first cuts 10 MB of generated cluster
 * text into blocks and takes each through the telnet filter, the line reader and the spot parser,
 * with no socket involved. The second sends 100 datagrams over loopback to a running UdpInput and
 * waits until its event sink has counted as many decodes. The two share no state, and both prepare
 * their input before the timed loop.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "udp_input.hpp"
#include "wyr/wire/cluster_protocol.hpp"

namespace {

// 10 MB of what a busy node sends: spot lines, announcements and now and then a telnet command.
std::string node_text() {
    std::string text;
    const std::string iac_nop{static_cast<char>(255), static_cast<char>(241)};
    for (int i = 0; text.size() < 10'000'000; ++i) {
        text += "DX de W" + std::to_string(i % 10) + "AW-#:    14074.0  JA" + std::to_string(i % 9) +
                "XYZ       FT8 -12 dB from PM95    " + std::to_string(1000 + i % 1300).substr(0, 4) + "Z\r\n";
        if (i % 10 == 0) text += "To ALL de G4ABC: contest this weekend, good luck\r\n";
        if (i % 50 == 0) text += iac_nop;
    }
    return text;
}

void BM_ClusterText10MB(benchmark::State& state) {
    const std::string text = node_text();
    std::size_t spots = 0;
    for (auto _ : state) {
        std::string pending;
        wyr::wire::ClusterLineReader lines;
        // Blocks of 4,096 bytes can cut a line or a telnet command in two, so pending and lines
        // live across the blocks of a pass and start fresh with the next.
        for (std::size_t at = 0; at < text.size(); at += 4096) {
            const auto filtered = wyr::wire::telnet_filter(pending, std::string_view(text).substr(at, 4096));
            lines.feed(filtered.text, [&](std::string_view line) {
                if (wyr::wire::parse_spot_line(line, "node.test:7300")) ++spots;
            });
        }
    }
    benchmark::DoNotOptimize(spots);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ClusterText10MB)->Unit(benchmark::kMillisecond);

// Counts "decode" events and wakes the benchmark at the burst's last one.
class DecodeCounter : public wyr::EventSink {
public:
    void emit(const std::string& event, const nlohmann::json&) override {
        if (event != "decode") return;
        std::lock_guard lock(mutex_);
        ++count_;
        done_.notify_all();
    }
    void wait_for(int count) {
        std::unique_lock lock(mutex_);
        // If a datagram is lost, the wait gives up after 5 s and that time counts towards the
        // iteration. The count is then cleared for the next burst.
        done_.wait_for(lock, std::chrono::seconds(5), [&] { return count_ >= count; });
        count_ = 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int count_ = 0;
};

std::vector<std::uint8_t> decode_datagram(int i) {
    std::vector<std::uint8_t> out;
    // Most significant byte first: 2 becomes 0, 0, 0, 2. Strings carry such a length in front and
    // no terminator.
    const auto u32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
    };
    const auto text = [&](const std::string& t) {
        u32(static_cast<std::uint32_t>(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    };
    u32(0xADBCCBDA);
    u32(2);
    u32(2);
    text("JTDX");
    out.push_back(1);
    u32(43'200'000);
    u32(static_cast<std::uint32_t>(-10));
    for (int b = 0; b < 8; ++b) out.push_back(0);
    // Runs from 300 to 2775 over the burst, which keeps all 100 datagrams different although the
    // message text repeats every ten.
    u32(static_cast<std::uint32_t>(300 + 25 * i));
    text("~");
    text("CQ JA" + std::to_string(i % 10) + "XYZ PM95");
    out.push_back(0);
    return out;
}

void BM_PeerDecodeBurstToLastEvent(benchmark::State& state) {
    DecodeCounter events;
    wyr::UdpInput input(events, [] { return std::uint64_t{1'766'145'620'000}; });
    // Binding to port 0 lets the kernel pick a free port. It is read back and the socket closed so
    // that the input can bind it; address keeps it for sending.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    if (!input.start("127.0.0.1:" + std::to_string(ntohs(address.sin_port))).ok()) {
        state.SkipWithError("the input did not start");
        return;
    }
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<std::vector<std::uint8_t>> burst;
    for (int i = 0; i < 100; ++i) burst.push_back(decode_datagram(i));
    for (auto _ : state) {
        for (const auto& datagram : burst)
            ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        events.wait_for(100);
    }
    ::close(sender);
    input.stop();
}
// Wall time is needed because the benchmark thread spends part of each iteration asleep, which its
// CPU time would leave out.
BENCHMARK(BM_PeerDecodeBurstToLastEvent)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
