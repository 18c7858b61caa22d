// Checks on any HTTP replies of an FLRig server, and any XML-RPC body, that the calls of a
// poll and of the commands end with a reading or a text for the user, never a crash.

#include <memory>

#include "fuzz_stream.hpp"
#include "wyr/wire/flrig_protocol.hpp"

using namespace wyr::wire;

namespace {

// Each call's connection reads on from the same input.
class FuzzTransport final : public FlrigTransport {
public:
    explicit FuzzTransport(FuzzedDataProvider& input) : input_(input) {}
    RigResult<std::unique_ptr<ByteStream>> open(std::chrono::milliseconds) override {
        if (input_.remaining_bytes() > 0 && input_.ConsumeIntegralInRange<int>(0, 15) == 0)
            return RigError{"FLRig is not running"};
        return std::unique_ptr<ByteStream>(std::make_unique<wyr::fuzz::FuzzStream>(input_));
    }

private:
    FuzzedDataProvider& input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string body = input.ConsumeRandomLengthString(512);
    const auto parsed = xmlrpc_values(body);
    if (const auto* values = std::get_if<std::vector<std::string>>(&parsed))
        (void)choose_digital_mode(*values);
    (void)xmlrpc_fault(body);
    FuzzTransport transport(input);
    FlrigClient rig(transport, "127.0.0.1", 12345, std::chrono::milliseconds(1));
    (void)rig.transceiver();
    (void)rig.read_status(PollPass(std::chrono::seconds(10)));
    (void)rig.set_freq(14'074'000);
    (void)rig.set_mode_digital();
    (void)rig.set_ptt(true);
    (void)rig.set_ptt(false);
    return 0;
}
