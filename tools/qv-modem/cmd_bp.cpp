// qv-modem bp: belief propagation on seeded noisy frames, and the elementwise
// tanh and log1p over a sweep of values, printed as one digest of the result
// bits per frame and per function, so that runs under different kernels
// (QV_KERNEL_LIMIT) can be compared bit for bit. A decode's output can hide a
// drift in the check updates that this shows.
#include "commands.hpp"

#include "qv/ldpc.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <random>
#include <span>
#include <vector>

namespace qv::modem {
namespace {

class Digest {
public:
    void add(float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        hash_ = (hash_ ^ bits) * 1099511628211ull;
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 1469598103934665603ull;
};

}  // namespace

int cmd_bp(Args args) {
    const ParsedArgs parsed = parse_args(args, {"--frames", "--seed"});
    if (parsed.error) return fail("bp", *parsed.error, kExitUsage);
    if (!parsed.flags.empty() || !parsed.positional.empty())
        return fail("bp", "takes only --frames N and --seed N", kExitUsage);
    std::uint64_t frames = 200;
    std::uint64_t seed = 1;
    for (const auto& [name, value] : parsed.options) {
        const auto n = parse_unsigned(value);
        if (!n) return fail("bp", "invalid value '" + std::string(value) + "' for " + std::string(name), kExitUsage);
        (name == "--frames" ? frames : seed) = *n;
    }

    // The all-zero codeword through white noise, from easy to hopeless, with the
    // summed posteriors of every iteration.
    std::mt19937_64 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (std::uint64_t f = 0; f < frames; ++f) {
        const float mean = 1.0f + 2.5f * static_cast<float>(f % 8) / 7.0f;
        std::array<float, LDPC_N> llr;
        for (float& v : llr) v = mean + 1.6f * noise(rng);
        std::array<float, LDPC_N> sum{};
        // The all-zero word is never returned: how far the propagation went shows in the sums.
        ldpc_decode(std::span<const float, LDPC_N>(llr), 40, 0, sum.data());
        Digest digest;
        for (float v : sum) digest.add(v);
        fmt::print("frame {} {:016x}\n", f, digest.value());
    }

    // The digest of one elementwise kernel over [first, last] in steps of `step`.
    const auto print_sweep = [](const char* name, void (*kernel)(std::span<const float>, std::span<float>),
                                float first, float last, float step) {
        std::vector<float> x;
        for (float v = first; v <= last; v += step) x.push_back(v);
        std::vector<float> out(x.size());
        kernel(x, out);
        Digest digest;
        for (float v : out) digest.add(v);
        fmt::print("{} {:016x}\n", name, digest.value());
    };
    print_sweep("tanh", ldpc_tanh, -12.0f, 12.0f, 1.0f / 1024.0f);
    print_sweep("log1p", ldpc_log1p, -0.999f, 8.0f, 1.0f / 4096.0f);
    return kExitOk;
}

}  // namespace qv::modem
