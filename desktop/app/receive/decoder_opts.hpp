#pragma once
// The decoder options the front end sends as "opts" with start_rx, set_decoder_opts and
// decode_file: the record, its reading rules and texts, the limits applied before use, and
// what the decoder and the WSJT-X output make of it.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "qv/decode.hpp"
#include "wyr/result.hpp"

namespace wyr {

struct DecoderOpts {
    double f_min = 150.0;
    double f_max = 3500.0;
    std::uint64_t passes = 3;
    bool subtract = true;
    std::uint64_t align_tries = 3;
    std::uint64_t osd_order = 2;
    std::uint64_t osd_candidates = 60;
    bool ap = true;
    std::uint64_t ap_calls = 100;
    std::uint64_t ap_pairs = 300;
    std::uint64_t ap_top = 8;
    std::uint64_t ap_candidates = 60;
    std::uint64_t min_tone_matches = 35;
    std::uint64_t coherent = 3;
    std::uint64_t align_full = 8;
    std::uint64_t threads = 0;
    std::string my_call;
    bool contest_types = false;
    double decode_at_s = 13.5;
    bool ft4 = false;
    double dial_khz = 14074.0;
    bool save_wavs = false;
    std::string wav_dir;
    bool log_all_txt = false;
    std::string log_dir;
    bool udp = false;
    std::string udp_host = "127.0.0.1";
    std::uint16_t udp_port = 2237;
    std::string udp_id = "WYR Decoder";
    bool udp2 = false;
    std::string udp2_host = "127.0.0.1";
    std::uint16_t udp2_port = 2238;
    bool hrd = false;
    std::string hrd_host = "127.0.0.1";
    std::uint16_t hrd_port = 2333;
    std::string grid;

    bool operator==(const DecoderOpts&) const = default;
};

DecoderOpts default_decoder_opts();

// Reads "opts" (a JSON object; an array is refused): the 36 keys matched exactly, others skipped,
// absent keys from the defaults (hrd, hrd_host, hrd_port, ft4, contest_types: false, "", 0,
// false, false). The failure is the reason alone ("invalid type: string \"x\", expected a
// boolean"); the command layer puts the argument and command in front of it.
Result<DecoderOpts> read_decoder_opts(const nlohmann::json& value);

// The command's argument "opts" read as above; a missing or unreadable one is refused like any
// other argument of the command: ArgumentError("invalid args `opts` for command `start_rx`: ...").
DecoderOpts decoder_opts_arg(const Args& args);

// The options brought into sane ranges before anything uses them: threads 1 to twice the
// processors (0 stays 0: one per processor), decode_at_s 10 to 14.9 s, the frequency window
// inside 0 to 4000 Hz with its low edge below its high one, and capped depth counts.
DecoderOpts clamp_decoder_opts(DecoderOpts opts, unsigned processors);

// The FT8 decoder's parameters: passes and align_tries at least 1, osd_order at most 3,
// coherent 1 to 3, align_full at most 40, threads 0 as `processors`, the own call trimmed and
// upper-cased (none when empty); every other field the decoder's fixed value.
qv::DecodeParams decoder_config_from_opts(const DecoderOpts& opts, unsigned processors);

// The processors the process may run on (its affinity), at least 1.
unsigned processor_count();

// `text` without the white space at either end.
std::string_view trim_white_space(std::string_view text);

// The WSJT-X destinations "host:port": udp_host:udp_port, then the trimmed udp2_host:udp2_port
// when udp2 is on and that host is not blank. Does not look at `udp`.
std::vector<std::string> udp_targets(const DecoderOpts& opts);

}  // namespace wyr
