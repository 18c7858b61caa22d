// Any block of audio and any hint: the burst search and the receiver end with positions inside
// the block, or an error value, and a received payload is as long as its header says.
#include <cstdlib>

#include "fuzz_block.hpp"
#include "wyr/link/burst_rx.hpp"
#include "wyr/link/burst_tx.hpp"

using namespace wyr::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const auto burst = [] {
        BurstHeader h;
        h.level = 2;
        h.session_id = 77;
        std::vector<std::uint8_t> payload(150, 0x3C);
        return std::get<std::vector<float>>(modulate_burst(h, payload));
    }();
    const BurstSearchHint hint{input.ConsumeIntegral<std::int64_t>(), input.ConsumeIntegral<std::int64_t>()};
    const std::size_t max = input.ConsumeIntegralInRange<std::size_t>(0, 5);
    const bool in_range = input.ConsumeBool();
    const std::size_t minimum = input.ConsumeIntegralInRange<int>(0, 3) == 0 ? 500 : kMinBurstBlock;
    const auto block = wyr::fuzz::fuzz_block(input, minimum, 30000, burst);
    const auto starts = find_bursts(block, max);
    if (starts.size() > max) std::abort();
    for (const std::size_t s : starts) {
        if (s >= block.size()) std::abort();
    }
    // Half the runs search near where the burst may be, with the widths the slot driver uses.
    const BurstSearchHint used = in_range ? BurstSearchHint{std::abs(hint.start % 40000), std::abs(hint.half_width % 4801)} : hint;
    const auto result = receive_burst(block, used);
    if (const auto* rx = std::get_if<BurstRx>(&result)) {
        if (rx->payload.size() != rx->header.payload_len || rx->start >= block.size()) std::abort();
        if (rx->header.payload_len > 0 && rx->codeword_ok.empty()) std::abort();
    }
    return 0;
}
