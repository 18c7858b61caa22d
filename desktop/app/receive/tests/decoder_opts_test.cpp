/*
 * Follows the receive options from JSON text to the decoder's parameters. read_decoder_opts fills
 * a DecoderOpts or returns an error text, and decoder_opts_arg wraps that same reading for a
 * command's arguments, throwing instead. clamp_decoder_opts limits values to what the machine and
 * the band allow, and decoder_config_from_opts translates options into qv::DecodeParams, adding
 * tuning values no option controls. udp_targets takes its addresses from the same options. The
 * stages are tested separately, so a limit checked for one of them says nothing about another.
 */
#include "decoder_opts.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace wyr {
namespace {

using nlohmann::json;

// A refused text is recorded as a failure with its reason, and the test goes on with a
// default-constructed DecoderOpts, so later mismatches in the same test may only be consequences.
// The error is read only when the check fails, because the streamed part of a passing EXPECT is
// not evaluated.
DecoderOpts read_ok(const std::string& text) {
    const auto read = read_decoder_opts(json::parse(text));
    EXPECT_TRUE(read.ok()) << read.error().text;
    return read.ok() ? read.value() : DecoderOpts{};
}

TEST(DecoderOptsReading, AnEmptyObjectIsTheDefaultsButTheLoggedQsoListener) {
    DecoderOpts expected = default_decoder_opts();
    expected.hrd_host = "";
    expected.hrd_port = 0;
    EXPECT_EQ(read_ok("{}"), expected);

    const DecoderOpts defaults = default_decoder_opts();
    EXPECT_EQ(defaults.hrd_host, "127.0.0.1");
    EXPECT_EQ(defaults.hrd_port, 2333);
    EXPECT_EQ(defaults.udp_id, "WYR Decoder");
    EXPECT_EQ(defaults.decode_at_s, 13.5);
}

// The whole struct is compared, so a key stored in the wrong field shows up twice, once where it
// is missing and once where it landed. Neighbouring options get different values for that reason:
// the hosts are h1, h2 and h3, the ports 1, 2 and 3, and osd_candidates is 120 beside
// ap_candidates at 121.
TEST(DecoderOptsReading, EveryKeyReachesItsField) {
    const DecoderOpts opts = read_ok(R"({
        "f_min": 200, "f_max": 2900.5, "passes": 4, "subtract": false, "align_tries": 5,
        "osd_order": 3, "osd_candidates": 120, "ap": false, "ap_calls": 200, "ap_pairs": 400,
        "ap_top": 12, "ap_candidates": 121, "min_tone_matches": 40, "coherent": 2, "align_full": 12,
        "threads": 6, "my_call": "K1ABC", "contest_types": true, "decode_at_s": 14.0, "ft4": true,
        "dial_khz": 7074.0, "save_wavs": true, "wav_dir": "/w", "log_all_txt": true, "log_dir": "/l",
        "udp": true, "udp_host": "h1", "udp_port": 1, "udp_id": "id", "udp2": true, "udp2_host": "h2",
        "udp2_port": 2, "hrd": true, "hrd_host": "h3", "hrd_port": 3, "grid": "FN42"})");
    // Designated initialisers must follow the order in which DecoderOpts declares its members, so
    // reordering the struct means reordering this list.
    const DecoderOpts expected{.f_min = 200.0,
                               .f_max = 2900.5,
                               .passes = 4,
                               .subtract = false,
                               .align_tries = 5,
                               .osd_order = 3,
                               .osd_candidates = 120,
                               .ap = false,
                               .ap_calls = 200,
                               .ap_pairs = 400,
                               .ap_top = 12,
                               .ap_candidates = 121,
                               .min_tone_matches = 40,
                               .coherent = 2,
                               .align_full = 12,
                               .threads = 6,
                               .my_call = "K1ABC",
                               .contest_types = true,
                               .decode_at_s = 14.0,
                               .ft4 = true,
                               .dial_khz = 7074.0,
                               .save_wavs = true,
                               .wav_dir = "/w",
                               .log_all_txt = true,
                               .log_dir = "/l",
                               .udp = true,
                               .udp_host = "h1",
                               .udp_port = 1,
                               .udp_id = "id",
                               .udp2 = true,
                               .udp2_host = "h2",
                               .udp2_port = 2,
                               .hrd = true,
                               .hrd_host = "h3",
                               .hrd_port = 3,
                               .grid = "FN42"};
    EXPECT_EQ(opts, expected);
}

TEST(DecoderOptsReading, UnknownKeysAreSkippedUnseen) {
    // A key that differs from f_min only in case is not f_min, whatever its value.
    const DecoderOpts opts = read_ok(R"({"F_MIN": "x", "colour": [1, {}], "f_min ": null})");
    // 150 is the default. Had one of the two lookalike keys been taken for f_min, its string or
    // null would have been refused, and read_ok would have reported that.
    EXPECT_EQ(opts.f_min, 150.0);
}

// The texts are compared exactly. A number of the right kind but outside the field's range is an
// "invalid value", while the wrong kind is an "invalid type". Being whole does not help a floating
// point number: 3.0 is refused for a count, and 1e2 is parsed as floating point and reported as
// 100.0. Null is refused as well and does not stand for a missing key.
TEST(DecoderOptsReading, RefusalsNameWhatWasFoundAndWhatWasExpected) {
    const struct {
        const char* opts;
        const char* reason;
    } cases[] = {
        {R"([])", "invalid type: sequence, expected struct DecoderOpts"},
        {R"("x")", "invalid type: string \"x\", expected struct DecoderOpts"},
        {R"(null)", "invalid type: null, expected struct DecoderOpts"},
        {R"({"passes": -1})", "invalid value: integer `-1`, expected usize"},
        {R"({"passes": 2.5})", "invalid type: floating point `2.5`, expected usize"},
        {R"({"passes": 3.0})", "invalid type: floating point `3.0`, expected usize"},
        {R"({"threads": 1e2})", "invalid type: floating point `100.0`, expected usize"},
        {R"({"passes": "3"})", "invalid type: string \"3\", expected usize"},
        {R"({"udp_port": 70000})", "invalid value: integer `70000`, expected u16"},
        {R"({"udp_port": -1})", "invalid value: integer `-1`, expected u16"},
        {R"({"hrd_port": 5.5})", "invalid type: floating point `5.5`, expected u16"},
        {R"({"ft4": "true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"ap": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"my_call": null})", "invalid type: null, expected a string"},
        {R"({"grid": {}})", "invalid type: map, expected a string"},
        {R"({"f_min": false})", "invalid type: boolean `false`, expected f64"},
        {R"({"dial_khz": [14074]})", "invalid type: sequence, expected f64"},
    };
    for (const auto& c : cases) {
        const auto read = read_decoder_opts(json::parse(c.opts));
        // Has to stop the test here, since the next line reads an error that a successful result
        // does not have.
        ASSERT_FALSE(read.ok()) << c.opts;
        EXPECT_EQ(read.error().text, c.reason) << c.opts;
    }
}

// The accepted side of the range checks: 65535 is the largest 16-bit port, and
// 18446744073709551615 is 2^64 - 1, which would lose its last digits if it went through a double.
// An integer is accepted for a floating point field, so 200 reads as 200.0.
TEST(DecoderOptsReading, NumbersTakeTheFieldsWidth) {
    const DecoderOpts opts = read_ok(R"({"f_min": 200, "udp_port": 65535, "passes": 18446744073709551615})");
    EXPECT_EQ(opts.f_min, 200.0);
    EXPECT_EQ(opts.udp_port, 65535);
    EXPECT_EQ(opts.passes, std::numeric_limits<std::uint64_t>::max());
}

TEST(DecoderOptsArgument, RefusedLikeEveryOtherArgumentOfTheCommand) {
    const Args good("start_rx", json::parse(R"({"opts": {"ft4": true}})"));
    EXPECT_TRUE(decoder_opts_arg(good).ft4);

    // Returns the message of the ArgumentError. "accepted" stands for no exception at all, so a
    // body that wrongly passes fails the comparison with a readable text. An exception of another
    // type is not caught and fails the test.
    const auto refusal = [](const char* body) -> std::string {
        try {
            (void)decoder_opts_arg(Args("start_rx", json::parse(body)));
        } catch (const ArgumentError& e) {
            return e.what();
        }
        return "accepted";
    };
    EXPECT_EQ(refusal(R"({"opts": {"ft4": "x"}})"),
              "invalid args `opts` for command `start_rx`: invalid type: string \"x\", expected a boolean");
    // A missing opts key gets the same prefix as a bad value inside it; only the part after the
    // second colon differs.
    EXPECT_EQ(refusal(R"({})"),
              "invalid args `opts` for command `start_rx`: command start_rx missing required key opts");
}

// One option changed, and the field the clamp is expected to leave.
struct ClampCase {
    const char* what;
    // Applied to a default-constructed DecoderOpts before the clamp, so the options it leaves
    // alone keep their defaults.
    std::function<void(DecoderOpts&)> change;
    // Reads the one result to compare, as a double so that counts, seconds and hertz fit the same
    // table. The counts expected here are small enough to convert exactly.
    std::function<double(const DecoderOpts&)> field;
    double expected;
    // Rows that leave this out run as on a machine with four processors, which puts their thread
    // limit at 8.
    unsigned processors = 4;
};

double threads(const DecoderOpts& o) {
    return static_cast<double>(o.threads);
}
double decode_at(const DecoderOpts& o) {
    return o.decode_at_s;
}
double f_min(const DecoderOpts& o) {
    return o.f_min;
}
double f_max(const DecoderOpts& o) {
    return o.f_max;
}

// Threads are limited to twice the processors, so 9 becomes 8 on four of them. With 0 reported the
// limit is that of one processor, and 5 becomes 2. Infinities go to the nearer limit, but NaN has
// no nearer one and takes the field's default.
TEST(DecoderOptsClamp, OutOfRangeValuesAreBroughtIntoRange) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Builds a reader for a 64-bit count from a pointer to its member. The inner lambda copies the
    // pointer, because it is called long after this one has returned.
    const auto count = [](std::uint64_t DecoderOpts::*member) {
        return [member](const DecoderOpts& o) { return static_cast<double>(o.*member); };
    };
    // An empty or reversed window is replaced as a whole: 3000 to 200 becomes 150 to 3500. The NaN
    // row shows the order of the steps: f_max first becomes 3500, then f_min at 3600 lies above
    // it, so the window falls back to the defaults.
    const ClampCase cases[] = {
        {"threads 0 stays one per processor", [](auto& o) { o.threads = 0; }, threads, 0},
        {"threads up to twice the processors", [](auto& o) { o.threads = 8; }, threads, 8},
        {"threads beyond that", [](auto& o) { o.threads = 9; }, threads, 8},
        {"threads with no processor reported", [](auto& o) { o.threads = 5; }, threads, 2, 0},
        {"decode_at_s early", [](auto& o) { o.decode_at_s = 3.0; }, decode_at, 10.0},
        {"decode_at_s late", [](auto& o) { o.decode_at_s = 15.0; }, decode_at, 14.9},
        {"decode_at_s infinite", [](auto& o) { o.decode_at_s = kInf; }, decode_at, 14.9},
        {"decode_at_s not a number", [](auto& o) { o.decode_at_s = kNaN; }, decode_at, 13.5},
        {"f_min below the band", [](auto& o) { o.f_min = -50.0; }, f_min, 0.0},
        {"f_min minus infinity", [](auto& o) { o.f_min = -kInf; }, f_min, 0.0},
        {"f_min not a number", [](auto& o) { o.f_min = kNaN; }, f_min, 150.0},
        {"f_max above the band", [](auto& o) { o.f_max = 5000.0; }, f_max, 4000.0},
        {"f_max infinite", [](auto& o) { o.f_max = kInf; }, f_max, 4000.0},
        {"f_min at f_max: default window", [](auto& o) { o.f_min = o.f_max = 1000.0; }, f_min, 150.0},
        {"f_min above f_max: default window", [](auto& o) { o.f_min = 3000.0, o.f_max = 200.0; }, f_max,
         3500.0},
        {"f_max not a number, f_min above its default", [](auto& o) { o.f_min = 3600.0, o.f_max = kNaN; },
         f_max, 3500.0},
        {"passes", [](auto& o) { o.passes = 1000; }, count(&DecoderOpts::passes), 10},
        {"align_tries", [](auto& o) { o.align_tries = 1000; }, count(&DecoderOpts::align_tries), 20},
        {"osd_candidates", [](auto& o) { o.osd_candidates = ~0ull; }, count(&DecoderOpts::osd_candidates),
         500},
        {"ap_candidates", [](auto& o) { o.ap_candidates = 501; }, count(&DecoderOpts::ap_candidates), 500},
        {"ap_calls", [](auto& o) { o.ap_calls = 5000; }, count(&DecoderOpts::ap_calls), 1000},
        {"ap_pairs", [](auto& o) { o.ap_pairs = 5000; }, count(&DecoderOpts::ap_pairs), 2000},
        {"ap_top", [](auto& o) { o.ap_top = 51; }, count(&DecoderOpts::ap_top), 50},
        {"min_tone_matches", [](auto& o) { o.min_tone_matches = 80; }, count(&DecoderOpts::min_tone_matches),
         79},
    };
    for (const auto& c : cases) {
        DecoderOpts opts;
        c.change(opts);
        EXPECT_EQ(c.field(clamp_decoder_opts(opts, c.processors)), c.expected) << c.what;
    }
}

// Guards against limits that cut into legitimate settings. Several values sit exactly on a limit,
// which must count as inside: 0 and 4000 Hz, 14.9 s, 79 tone matches, and 16 threads on 8
// processors. The second case is a window 1 Hz wide with the earliest decode time, 10 s.
TEST(DecoderOptsClamp, TheDeepestPresetAndAnyWindowInsideTheBandPassUnchanged) {
    // The front end's "Extreme" preset with its widest settings.
    DecoderOpts extreme;
    extreme.f_min = 0.0, extreme.f_max = 4000.0, extreme.decode_at_s = 14.9, extreme.threads = 16;
    extreme.passes = 5, extreme.align_tries = 10, extreme.osd_order = 3, extreme.osd_candidates = 120;
    extreme.ap_calls = 200, extreme.ap_pairs = 400, extreme.ap_top = 12, extreme.ap_candidates = 120;
    extreme.min_tone_matches = 79, extreme.coherent = 3, extreme.align_full = 24;
    EXPECT_EQ(clamp_decoder_opts(extreme, 8), extreme);
    DecoderOpts narrow;
    narrow.f_min = 1499.0, narrow.f_max = 1500.0, narrow.decode_at_s = 10.0;
    EXPECT_EQ(clamp_decoder_opts(narrow, 1), narrow);
}

// decoder_config_from_opts has limits of its own, among them lower ones: 0 passes, align_tries or
// coherent becomes 1. Here a thread count of 0 is finally replaced by the number of processors, 8
// in these rows, whereas clamp_decoder_opts leaves the 0 standing.
TEST(DecoderConfig, OptionsReachTheDecoderWithinItsLimits) {
    const struct {
        const char* what;
        std::function<void(DecoderOpts&)> change;
        std::function<double(const qv::DecodeParams&)> field;
        double expected;
    } cases[] = {
        {"passes 0", [](auto& o) { o.passes = 0; }, [](auto& p) { return double(p.passes); }, 1},
        {"align_tries 0", [](auto& o) { o.align_tries = 0; }, [](auto& p) { return double(p.align_tries); },
         1},
        {"coherent 0", [](auto& o) { o.coherent = 0; }, [](auto& p) { return double(p.coherent); }, 1},
        {"coherent 7", [](auto& o) { o.coherent = 7; }, [](auto& p) { return double(p.coherent); }, 3},
        {"osd_order 9", [](auto& o) { o.osd_order = 9; }, [](auto& p) { return double(p.osd_order); }, 3},
        {"align_full 100", [](auto& o) { o.align_full = 100; }, [](auto& p) { return double(p.align_full); },
         40},
        {"threads 0", [](auto& o) { o.threads = 0; }, [](auto& p) { return double(p.threads); }, 8},
        {"threads 3", [](auto& o) { o.threads = 3; }, [](auto& p) { return double(p.threads); }, 3},
        {"f_min", [](auto& o) { o.f_min = 222.5; }, [](auto& p) { return p.f_min; }, 222.5},
        {"min_tone_matches", [](auto& o) { o.min_tone_matches = 41; },
         [](auto& p) { return double(p.min_tone_matches); }, 41},
    };
    for (const auto& c : cases) {
        DecoderOpts opts;
        c.change(opts);
        EXPECT_EQ(c.field(decoder_config_from_opts(opts, 8)), c.expected) << c.what;
    }
    // With no processor reported the decoder still gets one thread, never 0.
    EXPECT_EQ(decoder_config_from_opts(DecoderOpts{}, 0).threads, 1u);
}

// A changed tuning value must be changed here on purpose as well. The options are altered in three
// places first, to show that the table does not depend on them.
TEST(DecoderConfig, FixedTuningValuesAreTheReceiveEnginesOwn) {
    DecoderOpts opts;
    opts.subtract = false;
    opts.ap = false;
    opts.contest_types = true;
    const qv::DecodeParams p = decoder_config_from_opts(opts, 4);
    // Everything is widened to double and compared exactly. The f suffixes matter: 0.32f widened
    // is a different double from 0.32, and the expected side has to be the float's value.
    const double fixed[][2] = {
        {double(p.max_candidates), 250},
        {double(p.bp_iterations), 50},
        {double(p.osd_max_unsatisfied), 38},
        {double(p.osd_max_unsatisfied_alt), 0},
        {double(p.weak_osd_min_matches), 30},
        {double(p.bp_max_unsatisfied), 48},
        {p.align_keep_ratio, 0.97},
        {double(p.max_edge_candidates), 12},
        {p.joint_min_score, 9.0},
        {p.joint_margin, 4.0},
        {double(p.pair_entries), 0},
        {double(p.pair_iterations), 3},
        {double(p.reduced_align_from), 0},
        {double(p.reduced_align_tries), 2},
        {double(p.osd_crc_checks), 3},
        {double(p.ap_bp_iterations), 30},
        {double(p.ap_min_matches), 35},
        {p.alt_metric_weight, 0.03},
        {p.alt_metric_min_quality, 0.0},
        {double(p.alt_metric_min_symbols), 10},
        {p.metric_scale, 1.0f},
        {p.osd_max_distance, 0.32f},
        {p.osd_max_distance_alt, 0.38f},
        {p.ap_min_score, 0.0f},
    };
    for (std::size_t i = 0; i < std::size(fixed); ++i) EXPECT_EQ(fixed[i][0], fixed[i][1]) << "row " << i;
    EXPECT_TRUE(p.use_history);
    EXPECT_TRUE(p.track_drift);
    // From here on the values follow the options set above. my_call was left at its default, which
    // gives the decoder no call at all.
    EXPECT_FALSE(p.subtract);
    EXPECT_FALSE(p.ap);
    EXPECT_TRUE(p.contest_types);
    EXPECT_EQ(p.my_call, std::nullopt);
}

// Tabs and line ends are trimmed like spaces, and the "/P" suffix stays part of the call. A call
// that is blank after trimming becomes nullopt, not an empty string, so the decoder is not handed
// an empty call to look for.
TEST(DecoderConfig, OwnCallIsTrimmedAndUpperCased) {
    const struct {
        const char* my_call;
        std::optional<std::string> expected;
    } cases[] = {
        {" k1abc ", "K1ABC"}, {"\tpa3xyz/p\n", "PA3XYZ/P"}, {"   ", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) {
        DecoderOpts opts;
        opts.my_call = c.my_call;
        EXPECT_EQ(decoder_config_from_opts(opts, 1).my_call, c.expected) << c.my_call;
    }
}

// The second target needs both its switch and a host that is not blank after trimming. The rows
// rely on the default ports, 2237 for the first target and 2238 for the second.
TEST(UdpTargets, FirstAsStoredThenTheTrimmedSecondWhenOn) {
    const struct {
        const char* what;
        bool udp2;
        const char* udp2_host;
        std::vector<std::string> expected;
    } cases[] = {
        {"second off", false, "10.0.0.5", {"127.0.0.1:2237"}},
        {"second blank", true, "  ", {"127.0.0.1:2237"}},
        {"second padded", true, " 10.0.0.5 ", {"127.0.0.1:2237", "10.0.0.5:2238"}},
    };
    for (const auto& c : cases) {
        DecoderOpts opts;
        opts.udp = false;  // not looked at
        opts.udp2 = c.udp2;
        opts.udp2_host = c.udp2_host;
        EXPECT_EQ(udp_targets(opts), c.expected) << c.what;
    }
    // The first host is not trimmed: its spaces appear in the target, unlike those of the second
    // host.
    DecoderOpts padded;
    padded.udp_host = " host ";
    padded.udp_port = 1;
    EXPECT_EQ(udp_targets(padded), std::vector<std::string>{" host :1"});
}

}  // namespace
}  // namespace wyr
