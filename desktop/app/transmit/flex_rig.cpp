#include "flex_rig.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qv/ascii_text.hpp"
#include "qv/flex_protocol.hpp"
#include "tcp_stream.hpp"

namespace wyr::transmit {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kConnectTimeout = 4s;
constexpr auto kHandleTimeout = 4s;
constexpr auto kSubscribeTimeout = 2s;
constexpr auto kPttTimeout = 2s;
constexpr auto kSetTimeout = 3s;

constexpr std::string_view kLost = "lost the FlexRadio connection";

// One connection to the radio: its socket, the reader thread taking in every line, and the
// commands that wait for their numbered replies.
class FlexClient {
public:
    explicit FlexClient(std::unique_ptr<TcpStream> stream)
        : stream_(std::move(stream)), reader_([this] { read_lines(); }) {}

    // Shutting the socket down both ways ends the reader's wait at once, so no thread or socket
    // outlives the connection.
    ~FlexClient() {
        stream_->shut_down();
        reader_.join();
    }
    FlexClient(const FlexClient&) = delete;
    FlexClient& operator=(const FlexClient&) = delete;

    // Whether the radio sent its handle line within `timeout`.
    bool wait_for_handle(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return ready_.wait_for(lock, timeout, [this] { return !state_.handle().empty() || !alive_; }) &&
               !state_.handle().empty();
    }

    // Sends one numbered command and waits at most `timeout` for its reply's message.
    Result<std::string> command(std::string_view text, std::chrono::milliseconds timeout) {
        std::uint32_t sequence;
        {
            std::lock_guard lock(sequence_mutex_);
            sequence = ++sequence_;
        }
        {
            std::lock_guard lock(mutex_);
            state_.expect_reply(sequence);
        }
        std::optional<qv::StreamFailure> failure;
        {
            std::lock_guard lock(write_mutex_);
            failure = stream_->write_all(qv::flex_command_line(sequence, text));
        }
        std::unique_lock lock(mutex_);
        if (failure) {
            state_.forget_reply(sequence);
            return Result<std::string>::failure(ErrorCode::offline, "lost the FlexRadio: " + failure->text);
        }
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // A reply that came before the connection ended still counts.
            if (auto reply = state_.take_reply(sequence)) {
                if (auto refusal = qv::flex_reply_error(text, *reply))
                    return Result<std::string>::failure(ErrorCode::offline, *refusal);
                return std::move(reply->message);
            }
            if (!alive_ || Clock::now() >= deadline) {
                state_.forget_reply(sequence);
                return Result<std::string>::failure(
                    ErrorCode::offline, !alive_ ? std::string(kLost)
                                                : "the FlexRadio did not answer '" + std::string(text) + "'");
            }
            ready_.wait_until(lock, deadline);
        }
    }

    // Runs `look` on what the radio has said, with the reader held off.
    template <class Look>
    auto inspect(Look look) const {
        std::lock_guard lock(mutex_);
        return look(state_, alive_);
    }

private:
    void read_lines() {
        qv::FlexLineReader lines(*stream_);
        for (;;) {
            auto got = lines.next_line(60s);
            if (auto* failure = std::get_if<qv::StreamFailure>(&got)) {
                if (failure->kind == qv::StreamFailure::Kind::timeout) continue;
                break;
            }
            std::lock_guard lock(mutex_);
            state_.take_line(std::get<std::string>(got));
            ready_.notify_all();
        }
        std::lock_guard lock(mutex_);
        alive_ = false;
        ready_.notify_all();
    }

    std::unique_ptr<TcpStream> stream_;
    // Guards state_ and alive_; the reader holds it only while it takes in one line, and
    // signals ready_ after each line and when it ends.
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    qv::FlexRadioState state_;
    bool alive_ = true;
    // Each command line goes out whole.
    std::mutex write_mutex_;
    // Numbering never waits for a reply.
    std::mutex sequence_mutex_;
    std::uint32_t sequence_ = 0;
    // Last: it starts reading as soon as it is made.
    std::thread reader_;
};

class FlexRig : public RigBackend {
public:
    FlexRig(std::unique_ptr<FlexClient> client, std::uint8_t slice)
        : client_(std::move(client)), slice_(slice) {}

    // Reads only what the reader thread has taken in; nothing goes to the radio.
    Result<RigStatus> read_status() override {
        return client_->inspect([this](const qv::FlexRadioState& state, bool alive) {
            if (!alive) return Result<RigStatus>::failure(ErrorCode::offline, std::string(kLost));
            RigStatus status;
            status.connected = true;
            status.name = "FlexRadio (SmartSDR " + state.version() + ")";
            auto slice = state.slices().find(slice_);
            if (slice == state.slices().end()) {
                status.detail =
                    std::string("slice ") + qv::flex_slice_letter(slice_) + " is not open in SmartSDR";
            } else {
                status.online = true;
                status.freq_hz = slice->second.freq_hz;
                status.mode = slice->second.mode;
                status.tx = state.transmitting();
            }
            return Result<RigStatus>(std::move(status));
        });
    }

    Result<> set_freq(std::uint64_t hz) override {
        return done(
            client_->command("slice tune " + std::to_string(slice_) + " " + qv::flex_mhz(hz), kSetTimeout));
    }

    Result<> set_mode_digital() override {
        return done(client_->command("slice set " + std::to_string(slice_) + " mode=DIGU", kSetTimeout));
    }

    Result<> set_ptt(bool on) override {
        return done(client_->command(on ? "xmit 1" : "xmit 0", kPttTimeout));
    }

    std::string diagnostics(bool verbose) override {
        return client_->inspect([&](const qv::FlexRadioState& state, bool) {
            return qv::flex_diagnostics(state, slice_, verbose);
        });
    }

    // DAX channel 1 for the slice and transmit audio from DAX; the first refusal ends it.
    Result<> enable_dax() {
        auto channel = done(client_->command("slice set " + std::to_string(slice_) + " dax=1", kSetTimeout));
        if (!channel.ok()) return channel;
        return done(client_->command("transmit set dax=1", kSetTimeout));
    }

private:
    static Result<> done(const Result<std::string>& reply) {
        if (!reply.ok()) return reply.error();
        return success();
    }

    std::unique_ptr<FlexClient> client_;
    std::uint8_t slice_;
};

}  // namespace

Result<std::unique_ptr<RigBackend>> make_flex_rig(const CatConfig& config) {
    return make_flex_rig_at(config, qv::kFlexApiPort);
}

Result<std::unique_ptr<RigBackend>> make_flex_rig_at(const CatConfig& config, std::uint16_t port) {
    using Made = Result<std::unique_ptr<RigBackend>>;
    const std::string host = std::string(qv::trim_ascii(config.flex_host));
    if (host.empty())
        return Made::failure(
            ErrorCode::invalid_argument,
            "Enter the FlexRadio's IP address (see SmartSDR, or your router's device list).");

    auto connected = connect_tcp(host, port, kConnectTimeout);
    if (auto* error = std::get_if<TcpConnectError>(&connected)) {
        switch (error->step) {
            case TcpConnectError::Step::resolve:
                return Made::failure(ErrorCode::offline,
                                     "cannot find '" + host + "': " + error->system_error);
            case TcpConnectError::Step::no_address:
                return Made::failure(ErrorCode::offline, "cannot find '" + host + "'");
            case TcpConnectError::Step::connect:
                break;
        }
        return Made::failure(ErrorCode::offline, "cannot reach the FlexRadio at " + host + ":" +
                                                     std::to_string(port) + ": " + error->system_error);
    }
    auto client = std::make_unique<FlexClient>(std::get<std::unique_ptr<TcpStream>>(std::move(connected)));
    if (!client->wait_for_handle(kHandleTimeout)) {
        return Made::failure(
            ErrorCode::offline,
            "The FlexRadio did not answer. Check the IP address, and that SmartSDR can see the radio.");
    }
    // Without these the radio reports nothing; a radio that refuses them still tunes and keys.
    (void)client->command("sub slice all", kSubscribeTimeout);
    (void)client->command("sub tx all", kSubscribeTimeout);

    auto rig = std::make_unique<FlexRig>(std::move(client), std::min<std::uint8_t>(config.flex_slice, 7));
    // The operator may route audio otherwise; a radio that refuses DAX is still usable.
    if (config.flex_dax) (void)rig->enable_dax();
    return Made(std::move(rig));
}

}  // namespace wyr::transmit
