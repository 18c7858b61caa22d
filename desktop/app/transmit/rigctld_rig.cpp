#include "rigctld_rig.hpp"

#include <thread>

#include "protocol_result.hpp"
#include "tcp_stream.hpp"
#include "wyr/wire/rigctld_protocol.hpp"

namespace wyr::transmit {

namespace {

using namespace std::chrono_literals;

// A connection and the client reading it; the client holds a reference to the stream.
struct RigctldLink {
    std::unique_ptr<TcpStream> stream;
    std::unique_ptr<wire::RigctldClient> client;
};

Result<RigctldLink> open_link(const std::string& host, std::uint16_t port,
                              std::chrono::milliseconds reply_wait) {
    auto made = connect_tcp(host, port, 3s, reply_wait);
    if (auto* error = std::get_if<TcpConnectError>(&made)) {
        switch (error->step) {
            case TcpConnectError::Step::resolve:
                return Result<RigctldLink>::failure(ErrorCode::offline,
                                                    "cannot resolve " + host + ": " + error->system_error);
            case TcpConnectError::Step::no_address:
                return Result<RigctldLink>::failure(ErrorCode::offline, "cannot resolve " + host);
            case TcpConnectError::Step::connect:
                return Result<RigctldLink>::failure(ErrorCode::offline, "cannot reach rigctld at " + host +
                                                                            ":" + std::to_string(port) +
                                                                            ": " + error->system_error);
        }
    }
    RigctldLink link{std::move(std::get<std::unique_ptr<TcpStream>>(made)), nullptr};
    link.client = std::make_unique<wire::RigctldClient>(*link.stream, reply_wait);
    return link;
}

class RigctldRig : public RigBackend {
public:
    RigctldRig(std::string host, std::uint16_t port, std::chrono::milliseconds reply_wait, RigctldLink link)
        : host_(std::move(host)),
          port_(port),
          reply_wait_(reply_wait),
          name_("rigctld " + host_ + ":" + std::to_string(port_)),
          link_(std::move(link)) {}

    Result<RigStatus> read_status() override {
        if (auto error = in_step()) return Result<RigStatus>::failure(ErrorCode::offline, *error);
        return to_status(
            link_.client->read_status(wire::PollPass(reply_wait_, [this] { return poll_should_yield(); })),
            name_);
    }

    Result<> set_freq(std::uint64_t hz) override {
        if (auto error = in_step()) return Result<>::failure(ErrorCode::offline, *error);
        return to_result(link_.client->set_freq(hz));
    }

    Result<> set_mode_digital() override {
        if (auto error = in_step()) return Result<>::failure(ErrorCode::offline, *error);
        auto set = link_.client->set_mode_digital();
        if (auto* error = std::get_if<wire::RigError>(&set))
            return Result<>::failure(ErrorCode::offline, error->text);
        mode_warning_ = std::get<wire::ModeSet>(set).warning;
        return success();
    }

    Result<> set_ptt(bool on) override {
        if (auto error = in_step()) return Result<>::failure(ErrorCode::offline, *error);
        return to_result(link_.client->set_ptt(on));
    }

    // The CAT log shows this as "radio: ..." when it changes: a mode write that had to settle
    // for USB is never silent.
    std::string diagnostics(bool /*verbose*/) override { return mode_warning_; }

private:
    // A reply that came too late may still be on its way on this connection; a fresh one makes
    // sure it is never read as the answer to the next command. The old one closes only after:
    // rigctld closes and reopens the radio when its last client leaves, and drops a client that
    // comes in that moment.
    std::optional<std::string> in_step() {
        if (link_.client && !link_.client->out_of_step()) return std::nullopt;
        auto reopened = open_link(host_, port_, reply_wait_);
        if (!reopened.ok()) return reopened.error().text;
        link_ = std::move(reopened).value();
        return std::nullopt;
    }

    std::string host_;
    std::uint16_t port_;
    std::chrono::milliseconds reply_wait_;
    std::string name_;
    RigctldLink link_;
    std::string mode_warning_;
};

}  // namespace

Result<std::unique_ptr<RigBackend>> connect_rigctld(const std::string& host, std::uint16_t port,
                                                    std::chrono::milliseconds reply_wait) {
    using Made = Result<std::unique_ptr<RigBackend>>;
    // rigctld closes and reopens the radio when its last client leaves, and drops a client that
    // comes in that moment: a reconnection right after a disconnection tries again, waiting
    // longer each time, as the reopening takes longer on a busy machine.
    constexpr int kTries = 4;
    for (int attempt = 0;; ++attempt) {
        WYR_TRY(auto link, open_link(host, port, reply_wait));
        auto probe = link.client->read_freq();
        if (auto* error = std::get_if<wire::RigError>(&probe)) {
            if (error->text == wire::kRigctldClosedText && attempt + 1 < kTries) {
                std::this_thread::sleep_for(100ms * (1 << attempt));
                continue;
            }
            return Made::failure(ErrorCode::offline, error->text);
        }
        return std::unique_ptr<RigBackend>(
            std::make_unique<RigctldRig>(host, port, reply_wait, std::move(link)));
    }
}

Result<std::unique_ptr<RigBackend>> make_rigctld_rig(const CatConfig& config) {
    return connect_rigctld(config.rigctld_host, config.rigctld_port, 3s);
}

}  // namespace wyr::transmit
