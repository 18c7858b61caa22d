// qv-modem encode [--ft4] MESSAGE: the tone sequence as one line of digits.
#include "commands.hpp"

#include <cstdio>
#include <string>

namespace qv::modem {

int cmd_encode(Args args) {
    const ParsedArgs parsed = parse_args(args, {});
    if (parsed.error) return fail("encode", *parsed.error, kExitUsage);
    bool ft4 = false;
    for (std::string_view flag : parsed.flags) {
        if (flag != "--ft4") return fail("encode", "unknown option " + std::string(flag), kExitUsage);
        ft4 = true;
    }
    if (parsed.positional.empty()) return fail("encode", "no message given", kExitUsage);

    // The words are joined into one message, so it need not be quoted on the command line.
    const auto tones = encode_message(join_words(parsed.positional), ft4);
    if (!tones) return kExitPackError;
    std::string digits;
    // The result holds one of several sequence types, so the generic lambda serves whichever is
    // present.
    std::visit(
        [&digits](const auto& seq) {
            // One character per tone suffices: FT8 tones run from 0 to 7 and FT4 tones from 0 to
            // 3.
            for (std::uint8_t t : seq) digits += static_cast<char>('0' + t);
        },
        *tones);
    std::printf("%s\n", digits.c_str());
    return kExitOk;
}

}  // namespace qv::modem
