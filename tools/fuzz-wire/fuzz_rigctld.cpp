// Checks on any replies of a rigctld that every request of a poll and of the commands ends
// with a reading or a text for the user, never a crash, and that a mode read is no longer
// than a reply may be.

#include <cstdlib>

#include "fuzz_stream.hpp"
#include "wyr/wire/rigctld_protocol.hpp"

using namespace wyr::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    (void)parse_rigctld_freq(input.ConsumeRandomLengthString(64));
    wyr::fuzz::FuzzStream stream(input);
    RigctldClient rig(stream, std::chrono::milliseconds(1));
    const auto status = rig.read_status(PollPass(std::chrono::seconds(10)));
    if (const auto* reading = std::get_if<RigReading>(&status))
        if (reading->mode.size() > 8192) std::abort();
    (void)rig.read_freq();
    (void)rig.set_freq(14'074'000);
    (void)rig.set_mode_digital();
    (void)rig.set_ptt(true);
    (void)rig.set_ptt(false);
    return 0;
}
