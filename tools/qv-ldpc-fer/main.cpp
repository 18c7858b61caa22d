// Frame-error-rate sweep of the (174,91) decoders over a white Gaussian noise channel.
//
//   qv-ldpc-fer [frames per point] [seed]
//
// Each frame is a random payload with its CRC, sent as +-1 per codeword bit (Eb/N0 per
// information bit, rate 91/174). A frame is recovered when the chain yields the sent
// codeword; "wrong" counts CRC-passing answers that were another codeword (undetected
// errors). The OSD chains run OSD (3 examined candidates, the FT8 CRC test) only on frames
// whose belief propagation (50 iterations) gave no CRC-passing codeword, as the slot
// decoders do; they apply no distance limit.
#include "qv/encode.hpp"
#include "qv/ldpc.hpp"

#include "ldpc_test_codewords.hpp"

#include <fmt/core.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

namespace {

constexpr int BP_ITERATIONS = 50;
constexpr int OSD_CHECKS = 3;
constexpr std::array<int, 3> OSD_ORDERS{1, 2, 3};

// Per decoder chain: BP alone, then BP followed by OSD of each order.
struct Tally {
    std::array<int, OSD_ORDERS.size() + 1> failed{};
    std::array<int, OSD_ORDERS.size() + 1> wrong{};
    double osd3_seconds = 0;
    int osd3_runs = 0;
};

Tally run_point(double ebn0_db, int frames, std::mt19937& rng) {
    Tally tally;
    for (int f = 0; f < frames; ++f) {
        qv::Payload77 payload;
        for (auto& byte : payload) byte = static_cast<std::uint8_t>(rng());
        payload[9] &= 0xf8;
        const qv::Codeword174 sent = qv::encode_codeword(payload);
        const auto llr = qv::testing::noisy_llr(sent, ebn0_db, rng);

        const auto bp = qv::ldpc_decode(llr, BP_ITERATIONS);
        if (bp && qv::codeword_crc_ok(*bp)) {
            // A CRC-passing BP answer is final for every chain, right or wrong.
            if (*bp != sent) {
                for (auto& c : tally.failed) ++c;
                for (auto& c : tally.wrong) ++c;
            }
            continue;
        }
        ++tally.failed[0];
        for (std::size_t o = 0; o < OSD_ORDERS.size(); ++o) {
            const auto start = std::chrono::steady_clock::now();
            const auto osd = qv::osd_decode(llr, OSD_ORDERS[o], OSD_CHECKS, qv::codeword_crc_ok);
            if (OSD_ORDERS[o] == 3) {
                tally.osd3_seconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ++tally.osd3_runs;
            }
            if (!osd || osd->codeword != sent) ++tally.failed[o + 1];
            if (osd && osd->codeword != sent) ++tally.wrong[o + 1];
        }
    }
    return tally;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1;
    if (frames <= 0) {
        fmt::print(stderr, "usage: qv-ldpc-fer [frames per point > 0] [seed]\n");
        return 2;
    }
    std::mt19937 rng(seed);
    fmt::print("Eb/N0 dB | frames | FER BP | FER BP+OSD1 | FER BP+OSD2 | FER BP+OSD3 | us per OSD3\n");
    fmt::print("---|---|---|---|---|---|---\n");
    for (double ebn0 : {1.0, 1.5, 2.0, 2.5, 3.0, 3.5}) {
        const Tally t = run_point(ebn0, frames, rng);
        auto cell = [&](std::size_t c) {
            return fmt::format("{:.4f} ({} wrong)", static_cast<double>(t.failed[c]) / frames, t.wrong[c]);
        };
        fmt::print("{:.1f} | {} | {} | {} | {} | {} | {:.0f}\n", ebn0, frames, cell(0), cell(1), cell(2),
                   cell(3), t.osd3_runs ? 1e6 * t.osd3_seconds / t.osd3_runs : 0.0);
    }
    return 0;
}
