// Checks on any bytes from a serial radio, in each of the CAT dialects (the input's first byte
// picks one, and the CI-V address), that a status read and the commands end with a reading or
// a text for the user, never a crash.

#include "fuzz_stream.hpp"
#include "wyr/wire/serial_cat.hpp"

using namespace wyr::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto dialect = static_cast<CatDialect>(input.ConsumeIntegralInRange<int>(0, 4));
    const std::uint8_t address = input.ConsumeBool() ? 0x94 : input.ConsumeIntegral<std::uint8_t>();
    wyr::fuzz::FuzzStream stream(input);
    SerialCat rig(stream, dialect, address,
                  SerialTiming{std::chrono::milliseconds(1), std::chrono::seconds(5)});
    for (int read = 0; read < 2; ++read) (void)rig.read_status(PollPass(std::chrono::seconds(10)));
    // The older Yaesu commands have no answer and a pause after each; one read covers its replies.
    if (dialect != CatDialect::yaesu_legacy) {
        (void)rig.set_freq(14'074'000);
        (void)rig.set_mode_digital();
        (void)rig.set_ptt(true);
        (void)rig.set_ptt(false);
    }
    (void)rig.rig_name();
    return 0;
}
