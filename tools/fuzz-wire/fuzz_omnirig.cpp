// Checks on any lines of the OmniRig bridge script that its start, a status read and the
// commands end with a reading or a text for the user, never a crash.

#include "fuzz_stream.hpp"
#include "wyr/wire/omnirig_bridge_protocol.hpp"

using namespace wyr::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    (void)parse_omnirig_stat(input.ConsumeRandomLengthString(128));
    wyr::fuzz::FuzzStream stream(input);
    OmniRigBridgeClient rig(stream, {std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
    (void)rig.init(1);
    (void)rig.read_status(PollPass(std::chrono::seconds(10)));
    (void)rig.set_freq(14'074'000);
    (void)rig.set_mode_digital();
    (void)rig.set_ptt(true);
    (void)rig.set_ptt(false);
    return 0;
}
