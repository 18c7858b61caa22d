// Any block of audio and any search bounds: the beacon detector ends with at most the asked
// number of beacons, each starting inside the block.
#include <cstdlib>

#include "fuzz_block.hpp"
#include "wyr/link/beacon.hpp"

using namespace wyr::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const auto beacon = *modulate_beacon({BeaconType::Answer, 5, 3, 0x1234, "K1ABC", "G4XYZ"}, 1000.0);
    const std::size_t start = input.ConsumeIntegralInRange<std::size_t>(0, 80000);
    const std::size_t end = input.ConsumeIntegralInRange<std::size_t>(0, 80000);
    const std::size_t max = input.ConsumeIntegralInRange<std::size_t>(0, 8);
    // Below 57600 samples the detector returns at once; one short block in four shows it.
    const std::size_t minimum = input.ConsumeIntegralInRange<int>(0, 3) == 0 ? 1000 : kMinBeaconBlock;
    const auto block = wyr::fuzz::fuzz_block(input, minimum, 80000, beacon);
    const auto found = detect_beacons(block, start, end, max);
    if (found.size() > max) std::abort();
    for (const auto& d : found) {
        if (d.start_sample >= block.size()) std::abort();
    }
    return 0;
}
