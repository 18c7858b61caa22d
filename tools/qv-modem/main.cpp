// qv-modem: the modem from the command line, for developers.
#include "commands.hpp"

#include <cstdio>
#include <string_view>

namespace {

// run receives only the words after the command name, and its return value becomes the exit status
// of the program.
struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(qv::modem::Args args);
};

// Both the dispatch in main and the help text walk this table, so a new command needs just one row
// here, and the help keeps the order of the rows.
constexpr Command kCommands[] = {
    {"bp", "bp [--frames N] [--seed N]", qv::modem::cmd_bp},
    {"drift", "drift [--segments] FILE.wav FREQ_HZ DT_S {MESSAGE | --payload HEX}", qv::modem::cmd_drift},
    {"encode", "encode [--ft4] MESSAGE", qv::modem::cmd_encode},
    {"decode", "decode [--ft4] [--exact] [--payload] [--threads N] [--set NAME=VALUE ...] FILE.wav ...",
     qv::modem::cmd_decode},
    {"leftover", "leftover [--symbols] FILE.wav FREQ_HZ DT_S", qv::modem::cmd_leftover},
    {"probe", "probe [--symbols] FILE.wav FREQ_HZ DT_S {MESSAGE | --payload HEX}", qv::modem::cmd_probe},
    {"align", "align [--fine] FILE.wav FREQ_HZ DT_S {MESSAGE | --payload HEX}", qv::modem::cmd_align},
    {"try", "try [--hypotheses] FILE.wav FREQ_HZ DT_S {MESSAGE | --payload HEX}", qv::modem::cmd_try},
    {"synth",
     "synth [--ft4] [--freq HZ] [--dt S] [--rate HZ] [--snr DB] [--fading HZ] [--seed N] MESSAGE OUT.wav",
     qv::modem::cmd_synth},
};

// Prints to stderr, which keeps help out of redirected output, and returns the usage exit code so
// that main can return the call directly.
int usage() {
    std::fputs("usage:\n", stderr);
    for (const Command& c : kCommands)
        std::fprintf(stderr, "  qv-modem %.*s\n", static_cast<int>(c.usage.size()), c.usage.data());
    return qv::modem::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view name = argv[1];
    for (const Command& c : kCommands) {
        // With no words after the name, both pointers are equal and the command gets an empty
        // Args.
        if (c.name == name) return c.run(qv::modem::Args(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "qv-modem: unknown command '%s'\n", argv[1]);
    return usage();
}
