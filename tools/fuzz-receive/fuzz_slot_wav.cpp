// Checks on any file replayed or decoded as a slot, or played as an alert sound, under any
// name, that the loaders never crash, that their samples are finite, and that a slot time
// read from a name is a whole second between 1999 and 2108 (the fields are not checked
// against the calendar, so month 99 of 2099 lies in 2107).

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "../fuzz-log/fuzz_home.hpp"
#include "wav_files.hpp"

namespace fs = std::filesystem;

namespace {

void check_finite(const std::vector<float>& samples) {
    for (const float s : samples)
        if (!std::isfinite(s)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string name = input.ConsumeRandomLengthString(40);
    if (const auto slot_ms = wyr::slot_ms_from_file_name(name)) {
        constexpr std::uint64_t k1999 = 915'148'800'000, k2108 = 4'354'819'200'000;
        if (*slot_ms % 1000 != 0 || *slot_ms < k1999 || *slot_ms >= k2108) std::abort();
    }
    static const fs::path file = wyr::fuzz::fuzz_home() / "slot.wav";
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (const auto slot = wyr::load_wav_12k(file.string()); slot.ok()) check_finite(slot.value().samples);
    if (const auto sound = wyr::load_alert_wav(file.string()); sound.ok()) {
        check_finite(sound.value().samples);
        if (sound.value().sample_rate == 0) std::abort();
    }
    return 0;
}
