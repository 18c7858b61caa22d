// link-channel: passes a 12 kHz WAV file through the seeded HF channel of the link's curves.
//   link-channel [--snr DB] [--offset HZ] [--ppm N] [--fading awgn|moderate|disturbed]
//                [--seed N] [--lead SAMPLES] [--tail SAMPLES] IN.wav OUT.wav
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "channel.hpp"
#include "qv/wav.hpp"

using namespace wyr::link::channel;

namespace {

// Status 2 marks a wrong command line, apart from the 1 that main returns for a file it cannot
// read, decode or write.
int usage() {
    std::fprintf(stderr,
                 "usage: link-channel [--snr DB] [--offset HZ] [--ppm N] [--fading awgn|moderate|disturbed]\n"
                 "                    [--seed N] [--lead SAMPLES] [--tail SAMPLES] IN.wav OUT.wav\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ChannelSpec spec;
    std::size_t lead = 0, tail = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, matches no branch that needs one and ends in
        // usage().
        const bool has_value = i + 1 < argc;
        // Advancing i here consumes the value, so a negative number such as -5 is not taken for a
        // file name.
        if (arg == "--snr" && has_value) spec.snr_db = std::atof(argv[++i]);
        else if (arg == "--offset" && has_value) spec.offset_hz = std::atof(argv[++i]);
        else if (arg == "--ppm" && has_value) spec.clock_ppm = std::atof(argv[++i]);
        else if (arg == "--seed" && has_value) spec.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--lead" && has_value) lead = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--tail" && has_value) tail = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--fading" && has_value) {
            const auto f = fading_from_name(argv[++i]);
            if (!f) return usage();
            spec.fading = *f;
        } else if (!arg.starts_with("--")) files.push_back(arg);
        else return usage();
    }
    if (files.size() != 2) return usage();
    std::ifstream in(files[0], std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open leaves failbit set without eofbit, which this test catches; the read before it
    // then yields no bytes.
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "link-channel: cannot read %s\n", files[0].c_str());
        return 1;
    }
    const auto samples = qv::decode_wav_12k(bytes);
    if (const auto* error = std::get_if<std::string>(&samples)) {
        std::fprintf(stderr, "link-channel: %s: %s\n", files[0].c_str(), error->c_str());
        return 1;
    }
    // The error text has already returned above, so the variant holds the samples here.
    const auto out = apply_channel(std::get<std::vector<float>>(samples), spec, lead, tail);
    // A result that tests true is the error. The 12000 must agree with kRate in channel.cpp, which
    // sets the delay, offset and noise scaling.
    if (const auto error = qv::write_wav_16bit_mono(files[1], out, 12000)) {
        std::fprintf(stderr, "link-channel: %s: %s\n", files[1].c_str(), error->c_str());
        return 1;
    }
    return 0;
}
