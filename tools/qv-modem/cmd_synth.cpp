// qv-modem synth: one whole slot of a message as a 16-bit mono WAV file,
// optionally with white noise at a chosen SNR, and optionally through a
// fading two-path channel (1 ms apart) of a chosen Doppler spread.
#include "commands.hpp"
#include "synthetic_slot.hpp"

#include "qv/synth.hpp"
#include "qv/wav.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace qv::modem {
namespace {

// Signal plus noise at -20 dBFS RMS: loud enough to read, far from clipping.
constexpr double kSlotRms = 0.1;

struct SynthOptions {
    bool ft4 = false;
    double freq_hz = 1500.0;
    double dt_s = 0.0;
    std::uint32_t rate = 12000;
    std::optional<double> snr_db;
    std::optional<double> fading_hz;
    std::uint64_t seed = 1;
};

// Reads the options; returns the reason when one is wrong.
std::optional<std::string> read_options(const ParsedArgs& parsed, SynthOptions& out) {
    for (std::string_view flag : parsed.flags) {
        if (flag != "--ft4") return "unknown option " + std::string(flag);
        out.ft4 = true;
    }
    bool seed_given = false;
    for (const auto& [name, value] : parsed.options) {
        const auto real = parse_real(value);
        const auto whole = parse_unsigned(value);
        const std::string bad = "invalid value '" + std::string(value) + "' for " + std::string(name);
        if (name == "--freq") {
            if (!real || *real <= 0.0) return bad;
            out.freq_hz = *real;
        } else if (name == "--dt") {
            if (!real) return bad;
            out.dt_s = *real;
        } else if (name == "--rate") {
            if (!whole || *whole > kMaxSampleRate ||
                !is_supported_sample_rate(static_cast<std::uint32_t>(*whole))) {
                return bad + " (supported: " + std::to_string(kMinSampleRate) + " to " +
                       std::to_string(kMaxSampleRate) + " Hz)";
            }
            out.rate = static_cast<std::uint32_t>(*whole);
        } else if (name == "--snr") {
            if (!real) return bad;
            out.snr_db = *real;
        } else if (name == "--fading") {
            if (!real || *real <= 0.0) return bad;
            out.fading_hz = *real;
        } else if (name == "--seed") {
            if (!whole) return bad;
            out.seed = *whole;
            seed_given = true;
        }
    }
    if (seed_given && !out.snr_db && !out.fading_hz) return std::string("--seed needs --snr or --fading");
    return std::nullopt;
}

}  // namespace

int cmd_synth(Args args) {
    const ParsedArgs parsed = parse_args(args, {"--freq", "--dt", "--rate", "--snr", "--fading", "--seed"});
    if (parsed.error) return fail("synth", *parsed.error, kExitUsage);
    SynthOptions opts;
    if (const auto error = read_options(parsed, opts)) return fail("synth", *error, kExitUsage);
    if (parsed.positional.size() < 2) return fail("synth", "needs a message and an output file", kExitUsage);
    const std::string path(parsed.positional.back());
    const std::vector<std::string_view> words(parsed.positional.begin(), parsed.positional.end() - 1);

    const auto tones = encode_message(join_words(words), opts.ft4);
    if (!tones) return kExitPackError;

    const auto levels = opts.snr_db ? synthetic::levels_for_snr(*opts.snr_db, opts.rate, kSlotRms)
                                    : synthetic::SlotLevels{kSlotRms * std::sqrt(2.0), 0.0};
    std::vector<float> slot = std::visit(
        [&](const auto& seq) {
            return synthetic::render_signal(seq, opts.freq_hz, opts.dt_s, levels.amplitude, opts.rate);
        },
        *tones);
    // The path fades with its own seed, so that the noise of a seed stays the same with or without it.
    if (opts.fading_hz)
        slot = synthetic::apply_fading(slot, {*opts.fading_hz}, opts.rate, opts.seed ^ 0x5eedfade);
    if (opts.snr_db) synthetic::add_white_noise(slot, levels.sigma, opts.seed);

    if (const auto error = write_wav_16bit_mono(path, slot, opts.rate))
        return fail("synth", path + ": " + *error, kExitFailed);
    std::printf("%s: %zu samples at %u Hz\n", path.c_str(), slot.size(), opts.rate);
    return kExitOk;
}

}  // namespace qv::modem
