// Checks on any answers of a time server that the exchange never crashes, ends once its time
// is up however many answers come, and that an answer it accepts has a delay of 0 to 5 s and
// a stratum of 1 to 15. Half the answers carry the request's own timestamp, so the checks past
// the match are reached.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>

#include "wyr/wire/sntp.hpp"

using namespace wyr::wire;

namespace {

void check_figures(std::int64_t delay_us, std::uint8_t stratum) {
    if (delay_us < 0 || delay_us > 5'000'000 || stratum < 1 || stratum > 15) std::abort();
}

// Each receive is the next answer of the input; the monotonic clock moves 100 ms a receive.
class FuzzServer final : public DatagramTransport {
public:
    explicit FuzzServer(FuzzedDataProvider& input) : input_(input) {}
    std::variant<std::string, TransportFailure> open(std::string_view, std::chrono::milliseconds) override {
        return std::string("192.0.2.1");
    }
    std::optional<std::string> send(std::span<const std::uint8_t> bytes) override {
        request_.assign(bytes.begin(), bytes.end());
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> receive(std::size_t capacity) override {
        now_ += std::chrono::milliseconds(100);
        if (input_.remaining_bytes() == 0) return std::nullopt;
        std::vector<std::uint8_t> answer = input_.ConsumeBytes<std::uint8_t>(
            input_.ConsumeIntegralInRange<std::size_t>(0, std::min<std::size_t>(capacity, 64)));
        if (answer.size() >= 48 && request_.size() >= 48 && input_.ConsumeBool())
            std::copy(request_.begin() + 40, request_.begin() + 48, answer.begin() + 24);
        return answer;
    }
    std::chrono::steady_clock::time_point now() const { return now_; }

private:
    FuzzedDataProvider& input_;
    std::vector<std::uint8_t> request_;
    std::chrono::steady_clock::time_point now_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // T1 and T4 are the system clock's (now_micros: 0 before 1970), never the server's.
    constexpr std::int64_t kLatestClockUs = std::int64_t{1} << 52;
    const std::int64_t t1 = input.ConsumeIntegralInRange<std::int64_t>(0, kLatestClockUs);
    const std::int64_t t4 = input.ConsumeBool()
                                ? t1 + input.ConsumeIntegralInRange<std::int64_t>(-20'000, 6'000'000)
                                : input.ConsumeIntegralInRange<std::int64_t>(0, kLatestClockUs);
    const SntpPacket request = build_sntp_request(t1);
    std::vector<std::uint8_t> reply = input.ConsumeBytes<std::uint8_t>(kSntpMaxAnswer);
    if (reply.size() >= 48 && input.ConsumeBool())
        std::copy(request.begin() + 40, request.end(), reply.begin() + 24);
    const auto checked = check_sntp_reply(reply, request, t1, t4);
    if (const auto* figures = std::get_if<SntpFigures>(&checked))
        check_figures(figures->delay_us, figures->stratum);

    FuzzServer server(input);
    std::int64_t system_us = 1'800'000'000'000'000;
    const SntpClocks clocks{[&] { return system_us += 1000; }, [&] { return server.now(); }};
    const auto answer = sntp_query(server, "time.test", std::chrono::seconds(2), clocks);
    if (const auto* sample = std::get_if<TimeSample>(&answer))
        check_figures(sample->delay_us, sample->stratum);
    if (server.now() > std::chrono::steady_clock::time_point{} + std::chrono::seconds(5)) std::abort();
    return 0;
}
