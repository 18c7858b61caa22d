/*
 * Drives the radio through FLRig by turning back-end calls into requests of a protocol client.
 * connect_flrig builds the transport and the client on top of it, and asks for the transceiver
 * before any back end exists, so a silent server gives an error instead of a rig. From then on the
 * client gets its connections from the transport's open, and its answers pass through to_result
 * and to_status into the program's own result types.
 */
#include "flrig_rig.hpp"

#include "protocol_result.hpp"
#include "qv/flrig_protocol.hpp"
#include "tcp_stream.hpp"

namespace wyr::transmit {

namespace {

using namespace std::chrono_literals;

// A fresh TCP connection per call, as FLRig's server closes each after its answer.
class TcpFlrigTransport : public qv::FlrigTransport {
public:
    TcpFlrigTransport(std::string host, std::uint16_t port, std::chrono::milliseconds write_wait)
        : host_(std::move(host)), port_(port), write_wait_(write_wait) {}

    // Tells the failures apart by the step that connect_tcp reached. A name that does not resolve
    // carries the host in its text, while a refused or timed-out connect carries only the system's
    // reason in parentheses.
    qv::RigResult<std::unique_ptr<qv::ByteStream>> open(std::chrono::milliseconds timeout) override {
        auto made = connect_tcp(host_, port_, timeout, write_wait_);
        if (auto* error = std::get_if<TcpConnectError>(&made)) {
            switch (error->step) {
                case TcpConnectError::Step::resolve:
                    return qv::RigError{"cannot resolve " + host_ + ": " + error->system_error};
                case TcpConnectError::Step::no_address:
                    return qv::RigError{"cannot resolve " + host_};
                case TcpConnectError::Step::connect:
                    return qv::RigError{"not reachable (" + error->system_error + ")"};
            }
        }
        return std::unique_ptr<qv::ByteStream>(std::move(std::get<std::unique_ptr<TcpStream>>(made)));
    }

private:
    std::string host_;
    std::uint16_t port_;
    std::chrono::milliseconds write_wait_;
};

class FlrigRig : public RigBackend {
public:
    FlrigRig(std::unique_ptr<TcpFlrigTransport> transport, std::unique_ptr<qv::FlrigClient> client,
             std::string name, std::chrono::milliseconds reply_wait)
        : transport_(std::move(transport)),
          client_(std::move(client)),
          name_(std::move(name)),
          reply_wait_(reply_wait) {}

    // The pass carries both the time limit and a callback to poll_should_yield, so a waiting
    // push-to-talk command can cut the read short.
    Result<RigStatus> read_status() override {
        return to_status(
            client_->read_status(qv::PollPass(reply_wait_, [this] { return poll_should_yield(); })), name_);
    }

    Result<> set_freq(std::uint64_t hz) override { return to_result(client_->set_freq(hz)); }

    Result<> set_mode_digital() override {
        auto set = client_->set_mode_digital();
        // A failed write leaves the earlier warning in place. Only a successful one replaces it,
        // and an empty warning then clears the text that diagnostics returns.
        if (auto* error = std::get_if<qv::RigError>(&set))
            return Result<>::failure(ErrorCode::offline, error->text);
        mode_warning_ = std::get<qv::ModeSet>(set).warning;
        return success();
    }

    Result<> set_ptt(bool on) override { return to_result(client_->set_ptt(on)); }

    // The CAT log shows this as "radio: ..." when it changes: a mode write that had to settle
    // for USB is never silent.
    std::string diagnostics(bool /*verbose*/) override { return mode_warning_; }

private:
    // Declared before the client, so it is destroyed after it.
    std::unique_ptr<TcpFlrigTransport> transport_;  // the client holds a reference to it
    std::unique_ptr<qv::FlrigClient> client_;
    std::string name_;
    std::chrono::milliseconds reply_wait_;
    std::string mode_warning_;
};

}  // namespace

Result<std::unique_ptr<RigBackend>> connect_flrig(const std::string& host, std::uint16_t port,
                                                  std::chrono::milliseconds reply_wait) {
    auto transport = std::make_unique<TcpFlrigTransport>(host, port, reply_wait);
    auto client = std::make_unique<qv::FlrigClient>(*transport, host, port, reply_wait);
    // This first request doubles as the test of the connection. On an error both objects are
    // dropped on return.
    auto transceiver = client->transceiver();
    if (auto* error = std::get_if<qv::RigError>(&transceiver)) {
        return Result<std::unique_ptr<RigBackend>>::failure(ErrorCode::offline, error->text);
    }
    const auto& type = std::get<std::string>(transceiver);
    std::string name = type.empty() ? "FLRig" : "FLRig (" + type + ")";
    // Moving the two owners leaves the objects where they are on the heap, so the client's
    // reference to the transport stays valid.
    return std::unique_ptr<RigBackend>(
        std::make_unique<FlrigRig>(std::move(transport), std::move(client), std::move(name), reply_wait));
}

Result<std::unique_ptr<RigBackend>> make_flrig_rig(const CatConfig& config) {
    return connect_flrig(config.flrig_host, config.flrig_port, 3s);
}

}  // namespace wyr::transmit
