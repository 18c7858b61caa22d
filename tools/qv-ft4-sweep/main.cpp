// Developer sweeps of the FT4 slot decoder on seeded synthetic slots.
//
//   qv-ft4-sweep --snr [--slots N]     decode rate of one signal per slot, -20 ... -10 dB;
//                                      "off place": right text but beyond 2 Hz or 0.05 s
//   qv-ft4-sweep --noise N             decodes found in N pure-noise slots
#include "qv/encode.hpp"
#include "qv/ft4.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"
#include "synthetic_slot.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 12000;

// A different two-call or CQ message per slot, so that no payload is special.
std::string sweep_message(std::size_t i) {
    const char* calls[] = {"K1ABC", "W9XYZ", "G4ABC", "DL1BBB", "JA1ZZZ", "VK2ABC", "PA3AAA", "F5XYZ", "OH2XX", "EA3ABC"};
    const char* grids[] = {"FN42", "JO31", "IO91", "JN58", "PM95", "QF22", "GG66", "KP20", "EM12", "JO65"};
    const std::string first = calls[i % 10];
    const std::string second = calls[(i / 10 + i + 1) % 10];
    switch (i % 3) {
        case 0: return fmt::format("CQ {} {}", first, grids[(i / 3) % 10]);
        case 1: return fmt::format("{} {} {}", second, first, grids[(i / 7) % 10]);
        default: return fmt::format("{} {} -{:02}", second, first, 3 + i % 17);
    }
}

// Unit-variance noise plus one signal at snr_db (in 2500 Hz); dt and
// frequency vary with the slot.
std::vector<float> slot_with(const std::string& text, double snr_db, double freq_hz, double dt_s,
                             std::uint64_t seed) {
    std::vector<float> slot(qv::kFt4SlotSamples, 0.0f);
    qv::synthetic::add_white_noise(slot, 1.0, seed);
    if (!text.empty()) {
        const qv::PackResult<qv::Payload77> packed = qv::pack77(text);
        if (!packed) throw std::runtime_error("cannot pack " + text);
        const double amplitude = 1.0 / qv::synthetic::noise_sigma_for_snr(1.0, snr_db, kRate);
        const std::vector<float> wave = qv::synth_ft4(qv::encode_ft4(*packed), freq_hz, static_cast<float>(amplitude),
                                                      dt_s + qv::synthetic::kNominalStartS, kRate);
        for (std::size_t k = 0; k < slot.size(); ++k) slot[k] += wave[k];
    }
    return slot;
}

int run_snr(std::size_t slots) {
    fmt::print("{:>6} {:>7} {:>8} {:>6} {:>6} {:>10} {:>10}\n", "snr dB", "slots", "decoded", "rate", "osd",
               "off place", "wrong text");
    for (int snr = -20; snr <= -10; ++snr) {
        std::size_t decoded = 0, osd = 0, off_place = 0, wrong = 0;
        for (std::size_t i = 0; i < slots; ++i) {
            const std::string text = sweep_message(i);
            const double freq = 400.0 + 97.0 * static_cast<double>(i % 25);
            const double dt = -0.2 + 0.02 * static_cast<double>(i % 20);
            const auto seed = static_cast<std::uint64_t>(1000 * (snr + 100) + i);
            const auto results = qv::decode_ft4(slot_with(text, snr, freq, dt, seed), qv::Ft4Params{});
            for (const qv::DecodeResult& r : results) {
                const bool in_place = std::abs(r.freq_hz - freq) <= 2.0 && std::abs(r.dt_s - dt) <= 0.05;
                if (r.message == text) {
                    ++decoded;
                    if (r.osd) ++osd;
                    if (!in_place) ++off_place;
                } else {
                    ++wrong;
                }
                if (r.message != text || !in_place) {
                    fmt::print("  {} dB slot {}: {} at {:.1f} Hz {:.3f} s (sent {} at {:.1f} Hz {:.3f} s)\n", snr, i,
                               r.message, r.freq_hz, r.dt_s, text, freq, dt);
                }
            }
        }
        fmt::print("{:>6} {:>7} {:>8} {:>5.0f}% {:>6} {:>10} {:>10}\n", snr, slots, decoded,
                   100.0 * static_cast<double>(decoded) / static_cast<double>(slots), osd, off_place, wrong);
    }
    return 0;
}

int run_noise(std::size_t slots) {
    std::size_t decodes = 0;
    for (std::size_t i = 0; i < slots; ++i) {
        for (const qv::DecodeResult& r : qv::decode_ft4(slot_with("", 0.0, 0.0, 0.0, 900000 + i), qv::Ft4Params{})) {
            fmt::print("noise slot {}: {} {} dB {:.1f} Hz {}\n", i, r.message, r.snr_db, r.freq_hz, r.osd ? "(osd)" : "");
            ++decodes;
        }
    }
    fmt::print("pure-noise slots: {}  decodes: {}\n", slots, decodes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string mode;
        std::size_t slots = 50;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const auto value = [&]() -> std::size_t {
                if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
                return std::stoul(argv[++i]);
            };
            if (arg == "--snr") mode = "snr";
            else if (arg == "--slots") slots = value();
            else if (arg == "--noise") mode = "noise", slots = value();
            else throw std::runtime_error("unknown argument " + arg);
        }
        if (mode == "snr") return run_snr(slots);
        if (mode == "noise") return run_noise(slots);
        throw std::runtime_error("usage: qv-ft4-sweep --snr [--slots N] | --noise N");
    } catch (const std::exception& e) {
        fmt::print(stderr, "qv-ft4-sweep: {}\n", e.what());
        return 1;
    }
}
