#include "decoder_opts.hpp"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace wyr {
namespace {

using Json = nlohmann::json;

// One key of "opts" and the field it fills; the member's type decides how the value is read.
using FieldMember = std::variant<bool DecoderOpts::*, std::string DecoderOpts::*, double DecoderOpts::*,
                                 std::uint64_t DecoderOpts::*, std::uint16_t DecoderOpts::*>;
struct Field {
    std::string_view key;
    FieldMember member;
};

constexpr std::array<Field, 36> kFields{{
    {"f_min", &DecoderOpts::f_min},
    {"f_max", &DecoderOpts::f_max},
    {"passes", &DecoderOpts::passes},
    {"subtract", &DecoderOpts::subtract},
    {"align_tries", &DecoderOpts::align_tries},
    {"osd_order", &DecoderOpts::osd_order},
    {"osd_candidates", &DecoderOpts::osd_candidates},
    {"ap", &DecoderOpts::ap},
    {"ap_calls", &DecoderOpts::ap_calls},
    {"ap_pairs", &DecoderOpts::ap_pairs},
    {"ap_top", &DecoderOpts::ap_top},
    {"ap_candidates", &DecoderOpts::ap_candidates},
    {"min_tone_matches", &DecoderOpts::min_tone_matches},
    {"coherent", &DecoderOpts::coherent},
    {"align_full", &DecoderOpts::align_full},
    {"threads", &DecoderOpts::threads},
    {"my_call", &DecoderOpts::my_call},
    {"contest_types", &DecoderOpts::contest_types},
    {"decode_at_s", &DecoderOpts::decode_at_s},
    {"ft4", &DecoderOpts::ft4},
    {"dial_khz", &DecoderOpts::dial_khz},
    {"save_wavs", &DecoderOpts::save_wavs},
    {"wav_dir", &DecoderOpts::wav_dir},
    {"log_all_txt", &DecoderOpts::log_all_txt},
    {"log_dir", &DecoderOpts::log_dir},
    {"udp", &DecoderOpts::udp},
    {"udp_host", &DecoderOpts::udp_host},
    {"udp_port", &DecoderOpts::udp_port},
    {"udp_id", &DecoderOpts::udp_id},
    {"udp2", &DecoderOpts::udp2},
    {"udp2_host", &DecoderOpts::udp2_host},
    {"udp2_port", &DecoderOpts::udp2_port},
    {"hrd", &DecoderOpts::hrd},
    {"hrd_host", &DecoderOpts::hrd_host},
    {"hrd_port", &DecoderOpts::hrd_port},
    {"grid", &DecoderOpts::grid},
}};

// Reads one member into its field; the reason when its value does not fit.
template <class T>
std::optional<std::string> read_field(const Json& value, T& field) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return invalid_type_reason(value, "a boolean");
        field = value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return invalid_type_reason(value, "a string");
        field = value.get<std::string>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (!value.is_number()) return invalid_type_reason(value, "f64");
        field = value.get<double>();
    } else {
        // Integers: a number written with a fraction or an exponent is a float to the JSON
        // reader and is the wrong type even when it is whole; a negative or too large one is
        // the right type with a wrong value.
        const char* expected = std::is_same_v<T, std::uint16_t> ? "u16" : "usize";
        if (!value.is_number_integer()) return invalid_type_reason(value, expected);
        if (!value.is_number_unsigned() || !std::in_range<T>(value.get<std::uint64_t>()))
            return invalid_value_reason(value, expected);
        field = static_cast<T>(value.get<std::uint64_t>());
    }
    return std::nullopt;
}

const Field* find_field(std::string_view key) {
    const auto it =
        std::find_if(kFields.begin(), kFields.end(), [&](const Field& f) { return f.key == key; });
    return it == kFields.end() ? nullptr : &*it;
}

// A number outside [low, high] is brought to the nearer bound; one that is not a number at all
// has no nearer bound and takes `fallback`.
double limited(double value, double low, double high, double fallback) {
    return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

}  // namespace

DecoderOpts default_decoder_opts() {
    return DecoderOpts{};
}

Result<DecoderOpts> read_decoder_opts(const Json& value) {
    if (!value.is_object())
        return Result<DecoderOpts>::failure(ErrorCode::invalid_argument,
                                            invalid_type_reason(value, "struct DecoderOpts"));
    DecoderOpts opts = default_decoder_opts();
    // The logged-QSO listener's fields mean "the default listener" when empty, so an absent key
    // leaves them empty; ft4 and contest_types are already false in the defaults.
    opts.hrd_host.clear();
    opts.hrd_port = 0;
    // A named member rather than a structured binding: clang 14 cannot capture a binding in
    // the lambda, and the fuzz build compiles with clang.
    for (const auto& item : value.items()) {
        const Field* field = find_field(item.key());
        if (field == nullptr) continue;
        const Json& member = item.value();
        const auto reason =
            std::visit([&](auto pointer) { return read_field(member, opts.*pointer); }, field->member);
        if (reason) return Result<DecoderOpts>::failure(ErrorCode::invalid_argument, *reason);
    }
    return opts;
}

DecoderOpts decoder_opts_arg(const Args& args) {
    auto read = read_decoder_opts(args.raw("opts"));
    if (!read.ok()) args.refuse("opts", read.error().text);
    return std::move(read).value();
}

DecoderOpts clamp_decoder_opts(DecoderOpts opts, unsigned processors) {
    const DecoderOpts defaults = default_decoder_opts();
    // More workers than twice the processors only adds switching; 0 keeps "one per processor".
    if (opts.threads != 0)
        opts.threads = std::min<std::uint64_t>(opts.threads, 2ull * std::max(processors, 1u));
    // Before 10 s too little of a late signal is in; after 14.9 s the decode ends in the next slot.
    opts.decode_at_s = limited(opts.decode_at_s, 10.0, 14.9, defaults.decode_at_s);
    // The modem's band ends just below 4000 Hz; an empty or upside-down window would hide every
    // decode, so it becomes the default window.
    opts.f_min = limited(opts.f_min, 0.0, 4000.0, defaults.f_min);
    opts.f_max = limited(opts.f_max, 0.0, 4000.0, defaults.f_max);
    if (!(opts.f_min < opts.f_max)) {
        opts.f_min = defaults.f_min;
        opts.f_max = defaults.f_max;
    }
    // The depth counts, each well above the deepest preset the front end offers, so that a
    // mistyped value cannot make one slot's decode run for minutes or exhaust memory.
    opts.passes = std::min<std::uint64_t>(opts.passes, 10);
    opts.align_tries = std::min<std::uint64_t>(opts.align_tries, 20);
    opts.osd_candidates = std::min<std::uint64_t>(opts.osd_candidates, 500);
    opts.ap_candidates = std::min<std::uint64_t>(opts.ap_candidates, 500);
    opts.ap_calls = std::min<std::uint64_t>(opts.ap_calls, 1000);
    opts.ap_pairs = std::min<std::uint64_t>(opts.ap_pairs, 2000);
    opts.ap_top = std::min<std::uint64_t>(opts.ap_top, 50);
    opts.min_tone_matches = std::min<std::uint64_t>(opts.min_tone_matches, 79);  // tones of a message
    return opts;
}

qv::DecodeParams decoder_config_from_opts(const DecoderOpts& opts, unsigned processors) {
    // Every field not set here keeps the modem's fixed tuning value.
    qv::DecodeParams params;
    std::string call(trim_white_space(opts.my_call));
    std::transform(call.begin(), call.end(), call.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    params.my_call = call.empty() ? std::nullopt : std::optional(std::move(call));
    params.f_min = opts.f_min;
    params.f_max = opts.f_max;
    params.passes = std::max<std::uint64_t>(opts.passes, 1);
    params.osd_order = std::min<std::uint64_t>(opts.osd_order, 3);
    params.osd_candidates = opts.osd_candidates;
    params.ap_candidates = opts.ap_candidates;
    params.ap_calls = opts.ap_calls;
    params.ap_pairs = opts.ap_pairs;
    params.ap_top = opts.ap_top;
    params.align_tries = std::max<std::uint64_t>(opts.align_tries, 1);
    params.min_tone_matches = opts.min_tone_matches;
    params.threads = opts.threads != 0 ? opts.threads : std::max(processors, 1u);
    params.coherent = std::clamp<std::uint64_t>(opts.coherent, 1, 3);
    params.align_full = std::min<std::uint64_t>(opts.align_full, 40);
    params.subtract = opts.subtract;
    params.contest_types = opts.contest_types;
    params.ap = opts.ap;
    return params;
}

unsigned processor_count() {
    // The processors this process may run on: a machine's share given to a container, or cores
    // set aside with taskset, count, not every processor the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(CPU_COUNT(&allowed), 1);
    return std::max(std::thread::hardware_concurrency(), 1u);
}

std::string_view trim_white_space(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string> udp_targets(const DecoderOpts& opts) {
    std::vector<std::string> targets{fmt::format("{}:{}", opts.udp_host, opts.udp_port)};
    const std::string_view second = trim_white_space(opts.udp2_host);
    if (opts.udp2 && !second.empty()) targets.push_back(fmt::format("{}:{}", second, opts.udp2_port));
    return targets;
}

}  // namespace wyr
