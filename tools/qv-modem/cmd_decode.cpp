// qv-modem decode: decodes FT8 slots (FT4 slots with --ft4) recorded as WAV
// files and prints one line per decode, "FILE SNR DT FREQ ~ MESSAGE", followed
// by "[LABEL]" for a-priori and repeat-matched decodes. Several FT8 files are
// taken as consecutive 15 s slots in the order given, decoded with one callsign
// table and one decode history, as the receive engine decodes live slots.
// --exact prints DT and FREQ with every digit, then the sync score, the
// unsatisfied parity checks, the matching tones and the OSD distance ("-" for
// none), so that two runs can be compared bit for bit.
#include "commands.hpp"

#include "qv/decode.hpp"
#include "qv/ft4.hpp"
#include "qv/message.hpp"
#include "qv/thread_pool.hpp"
#include "qv/waterfall.hpp"
#include "qv/wav.hpp"

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <variant>

namespace qv::modem {
namespace {

// Every DecodeParams field, settable by name with --set NAME=VALUE.
using FieldRef = std::variant<double DecodeParams::*, float DecodeParams::*, std::uint64_t DecodeParams::*,
                              bool DecodeParams::*, std::optional<std::string> DecodeParams::*>;

// One row of the --set table: the name as typed on the command line and a pointer to the member it
// sets. The variant remembers the member's type, which later picks the parser for the value.
struct Field {
    std::string_view name;
    FieldRef ref;
};

// A DecodeParams field can be set by name only once it has a row here. Names must be unique and
// are matched exactly, case included. A member whose type is not among FieldRef's alternatives
// does not compile here until FieldRef and the visitor in apply_setting handle it.
const Field kFields[] = {
    {"my_call", &DecodeParams::my_call},
    {"f_min", &DecodeParams::f_min},
    {"f_max", &DecodeParams::f_max},
    {"max_candidates", &DecodeParams::max_candidates},
    {"bp_iterations", &DecodeParams::bp_iterations},
    {"passes", &DecodeParams::passes},
    {"osd_order", &DecodeParams::osd_order},
    {"osd_candidates", &DecodeParams::osd_candidates},
    {"osd_max_unsatisfied", &DecodeParams::osd_max_unsatisfied},
    {"osd_max_unsatisfied_alt", &DecodeParams::osd_max_unsatisfied_alt},
    {"weak_osd_min_matches", &DecodeParams::weak_osd_min_matches},
    {"bp_max_unsatisfied", &DecodeParams::bp_max_unsatisfied},
    {"align_keep_ratio", &DecodeParams::align_keep_ratio},
    {"max_edge_candidates", &DecodeParams::max_edge_candidates},
    {"joint_min_score", &DecodeParams::joint_min_score},
    {"joint_margin", &DecodeParams::joint_margin},
    {"pair_entries", &DecodeParams::pair_entries},
    {"pair_iterations", &DecodeParams::pair_iterations},
    {"reduced_align_from", &DecodeParams::reduced_align_from},
    {"reduced_align_tries", &DecodeParams::reduced_align_tries},
    {"osd_crc_checks", &DecodeParams::osd_crc_checks},
    {"ap_candidates", &DecodeParams::ap_candidates},
    {"ap_calls", &DecodeParams::ap_calls},
    {"ap_pairs", &DecodeParams::ap_pairs},
    {"ap_top", &DecodeParams::ap_top},
    {"ap_bp_iterations", &DecodeParams::ap_bp_iterations},
    {"align_tries", &DecodeParams::align_tries},
    {"min_tone_matches", &DecodeParams::min_tone_matches},
    {"ap_min_matches", &DecodeParams::ap_min_matches},
    {"threads", &DecodeParams::threads},
    {"coherent", &DecodeParams::coherent},
    {"alt_metric_weight", &DecodeParams::alt_metric_weight},
    {"align_full", &DecodeParams::align_full},
    {"alt_metric_min_quality", &DecodeParams::alt_metric_min_quality},
    {"alt_metric_min_symbols", &DecodeParams::alt_metric_min_symbols},
    {"metric_scale", &DecodeParams::metric_scale},
    {"osd_max_distance", &DecodeParams::osd_max_distance},
    {"osd_max_distance_alt", &DecodeParams::osd_max_distance_alt},
    {"ap_min_score", &DecodeParams::ap_min_score},
    {"subtract", &DecodeParams::subtract},
    {"contest_types", &DecodeParams::contest_types},
    {"use_history", &DecodeParams::use_history},
    {"ap", &DecodeParams::ap},
    {"track_drift", &DecodeParams::track_drift},
};

// Accepts just these four spellings, in lower case. Anything else, such as "True", "yes" or an
// empty value, gives nullopt, so that a typing error is reported and not read as false.
std::optional<bool> parse_bool(std::string_view text) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
}

// Applies "NAME=VALUE"; returns the reason when it cannot.
std::optional<std::string> apply_setting(std::string_view setting, DecodeParams& params) {
    // The first '=' splits the setting, so the value may contain more of them: "a=b=c" gives the
    // name "a" and the value "b=c".
    const std::size_t eq = setting.find('=');
    if (eq == std::string_view::npos) return "--set needs NAME=VALUE, got '" + std::string(setting) + "'";
    const std::string_view name = setting.substr(0, eq);
    const std::string_view value = setting.substr(eq + 1);
    const Field* field = nullptr;
    for (const Field& f : kFields)
        if (f.name == name) field = &f;
    if (field == nullptr) return "unknown setting '" + std::string(name) + "'";
    // Built before the visit because the branches for bool, integer and real values share it.
    const std::string bad = "invalid value '" + std::string(value) + "' for " + std::string(name);
    // The lambda is instantiated once per alternative of FieldRef, with member as the typed
    // pointer. The reference has to be stripped from decltype(params.*member), since it names an
    // lvalue and would match none of the types below.
    return std::visit(
        [&](auto member) -> std::optional<std::string> {
            using T = std::remove_reference_t<decltype(params.*member)>;
            // The branches must be if constexpr: each assigns a value that would not compile for
            // some of the other member types. In each, params is written only after the value has
            // parsed, so a refused setting leaves it unchanged.
            if constexpr (std::is_same_v<T, bool>) {
                const auto v = parse_bool(value);
                if (!v) return bad + " (true or false)";
                params.*member = *v;
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                const auto v = parse_unsigned(value);
                if (!v) return bad;
                params.*member = *v;
            } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                // As the engine passes its own call: trimmed, upper case, absent when empty.
                const std::size_t first = value.find_first_not_of(" \t");
                // An empty or blank value clears the call, so "my_call=" undoes an earlier
                // setting.
                if (first == std::string_view::npos) {
                    params.*member = std::nullopt;
                } else {
                    // Once a first non-blank character exists, a last one does too, so the length
                    // cannot go wrong: in " k1abc " they are at 1 and 5, which gives 5 - 1 + 1 = 5
                    // characters.
                    std::string text(value.substr(first, value.find_last_not_of(" \t") - first + 1));
                    // The cast to unsigned char is needed because toupper is undefined for
                    // negative values, which a plain char may hold.
                    for (char& ch : text)
                        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                    params.*member = std::move(text);
                }
            } else {
                // The remaining types are double and float. Both are parsed by parse_real, and the
                // cast to T narrows the result for a float member.
                const auto v = parse_real(value);
                if (!v) return bad;
                params.*member = static_cast<T>(*v);
            }
            return std::nullopt;
        },
        field->ref);
}

// The receive engine's settings for FT4 files: the live ones over 200-3400 Hz.
Ft4Params ft4_file_params() {
    // Fields not set here keep the defaults of Ft4Params.
    Ft4Params params;
    params.f_min = 200.0;
    params.f_max = 3400.0;
    return params;
}

}  // namespace

// All arguments are checked before the first file is read, so a usage error ends the command
// without any decode printed. A file that cannot be read does not end it: the remaining files are
// still decoded and only the exit code tells of the failure.
int cmd_decode(Args args) {
    const ParsedArgs parsed = parse_args(args, {"--threads", "--set", "--mycall"});
    if (parsed.error) return fail("decode", *parsed.error, kExitUsage);
    bool ft4 = false;
    bool exact = false;
    bool payloads = false;
    for (std::string_view flag : parsed.flags) {
        if (flag == "--ft4") {
            ft4 = true;
        } else if (flag == "--exact") {
            exact = true;
        } else if (flag == "--payload") {
            payloads = true;
        } else {
            return fail("decode", "unknown option " + std::string(flag), kExitUsage);
        }
    }
    // FT4 decoding below takes ft4_file_params() and never sees params, so these options would be
    // accepted without having any effect.
    if (ft4 && !parsed.options.empty())
        return fail("decode", "--threads, --set and --mycall apply to FT8 decoding only", kExitUsage);
    // The default thread count is set before the options are applied, so that they can override
    // it. hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    DecodeParams params;
    // Like the engine's thread option 0: every logical processor.
    params.threads = std::max(1u, std::thread::hardware_concurrency());
    // Settings are applied one after another, so when a field is given twice the later value
    // stands.
    for (const auto& [name, value] : parsed.options) {
        if (name == "--threads") {
            const auto n = parse_unsigned(value);
            if (!n || *n == 0)
                return fail("decode", "invalid value '" + std::string(value) + "' for --threads", kExitUsage);
            params.threads = *n;
        } else if (name == "--mycall") {
            // Going through apply_setting gives --mycall the same trimming and upper case as --set
            // my_call=VALUE.
            if (const auto error = apply_setting("my_call=" + std::string(value), params))
                return fail("decode", *error, kExitUsage);
        } else if (const auto error = apply_setting(value, params)) {
            return fail("decode", *error, kExitUsage);
        }
    }
    if (parsed.positional.empty()) return fail("decode", "no WAV files given", kExitUsage);

    // The clock starts ahead of the pool, so the time reported includes starting threads, reading
    // files and printing as well as decoding.
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t decodes = 0;
    std::size_t files = 0;
    bool failed = false;
    // One pool, one table and one history for the whole run; file i is cycle i.
    // A decode of one thread, and FT4, runs on the calling thread alone.
    ThreadPool pool(ft4 || params.threads < 2 ? 0 : static_cast<std::size_t>(params.threads));
    // Declared outside the loop so that they carry over from file to file, and before the context,
    // which is given their addresses.
    CallHashes hashes;
    DecodeHistory history;
    DecodeContext context{&pool, stderr_log_sink(), diagnostics_from_environment(), &hashes, &history, 0};
    std::int64_t cycle = 0;
    for (std::string_view file : parsed.positional) {
        // The number advances before the file is read, so an unreadable file still takes up its
        // slot: if the second of three files fails, the third is still cycle 2.
        context.cycle = cycle++;
        const std::string path(file);
        auto slot = read_slot(path);
        if (const auto* error = std::get_if<std::string>(&slot)) {
            // The code returned by fail is dropped on purpose here; the failed flag carries it to
            // the end of the run.
            fail("decode", path + ": " + *error, kExitFailed);
            failed = true;
            continue;
        }
        // Refers into slot, which lives until the end of this pass of the loop.
        const std::vector<float>& samples = std::get<std::vector<float>>(slot);
        const std::vector<DecodeResult> results =
            ft4 ? decode_ft4(samples, ft4_file_params(), context) : decode_ft8(samples, params, context);
        for (const DecodeResult& r : results) {
            // With a bare {} fmt prints the shortest digits that read back as the same
            // floating-point value, so different values never look equal. The short form rounds DT
            // to 0.1 s and FREQ to 1 Hz.
            if (exact)
                fmt::print("{} {} {} {} sync {} checks {} matches {} osd {} ~ {}", path, r.snr_db, r.dt_s,
                           r.freq_hz, r.sync, r.unsatisfied_checks, r.matches,
                           r.osd ? fmt::format("{}", r.osd_distance) : "-", r.message);
            else
                fmt::print("{} {} {:.1f} {:.0f} ~ {}", path, r.snr_db, r.dt_s, r.freq_hz, r.message);
            // The line is printed in pieces, with the newline last, so the optional label and
            // payload stay on the decode's own line.
            if (r.ap) fmt::print(" [{}]", *r.ap);
            if (payloads) fmt::print(" payload {}", payload_hex(r.payload));
            fmt::print("\n");
        }
        // Reached only by files that were read, so failed ones do not enter the average time per
        // file.
        decodes += results.size();
        ++files;
    }
    // Flushed before the summary goes to stderr, so that the decodes come first when both streams
    // end up in one place.
    std::fflush(stdout);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The summary goes to stderr because its times differ from run to run, which would spoil a
    // comparison of stdout. With no file read the average is given as 0 to avoid a division by
    // zero.
    fmt::print(stderr, "{} decodes in {} files, {:.1f} s ({:.3f} s per file)\n", decodes, files, seconds,
               files > 0 ? seconds / static_cast<double>(files) : 0.0);
    return failed ? kExitFailed : kExitOk;
}

}  // namespace qv::modem
