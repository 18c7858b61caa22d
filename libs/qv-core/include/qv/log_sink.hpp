#pragma once
// Where the modem writes its diagnostics: lines handed to the caller, who
// files them in the program log or on a terminal. Without a sink they are
// dropped.
#include <functional>
#include <string_view>

namespace qv {

// One line, without its newline; may be called from any decoding thread.
using LogSink = std::function<void(std::string_view line)>;

// Hands `line` to `sink`, when there is one. A sink that throws costs only
// the line: a decode never fails for its diagnostics.
void write_line(const LogSink& sink, std::string_view line) noexcept;

// Lines to standard error, for the developer programs.
LogSink stderr_log_sink();

// Optional diagnostic lines of the FT8 decoder, written to the decode's sink.
struct DecodeDiagnostics {
    // One "CAND" line per candidate tried (single-threaded decodes only).
    bool candidate_stats = false;
    // One "JOINT" line per pair tried by the pair stage.
    bool pair_stage = false;
};

// The diagnostics QV_CANDSTATS and QV_JOINT_DEBUG ask for, read once per
// process.
const DecodeDiagnostics& diagnostics_from_environment();

}  // namespace qv
