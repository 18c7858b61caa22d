// Any LLRs, NaN and infinities included: every code's decoder ends within its iterations and
// reports success only for a word that satisfies every check.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wyr/link/ldpc.hpp"

using namespace wyr::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const LinkLdpcCode* codes[] = {&bcn_code(), &hdr_code(), &r12_code(), &r34_code()};
    const LinkLdpcCode& code = *codes[data[0] % 4];
    const unsigned iterations = data[1] % 61;
    std::vector<float> llrs(code.n, 0.0f);
    const std::size_t count = (size - 2) / sizeof(float);
    for (std::size_t i = 0; i < code.n && count > 0; ++i) {
        std::memcpy(&llrs[i], data + 2 + (i % count) * sizeof(float), sizeof(float));
    }
    const auto result = link_ldpc_decode(code, llrs, iterations);
    if (result.bits.size() != code.n || result.iterations > iterations) std::abort();
    if (result.ok != link_ldpc_checks_ok(code, result.bits)) std::abort();
    return 0;
}
