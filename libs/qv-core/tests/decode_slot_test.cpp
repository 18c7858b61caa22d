// Whole-slot behaviour of the FT8 decoder on synthetic slots: decoding of
// separated signals, subtraction revealing a weak neighbour, silence on noise,
// independence from the thread count and from the executor (decodes and the
// history they leave), and the callback contract.
#include "qv/decode.hpp"
#include "qv/encode.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"
#include "qv/thread_pool.hpp"
#include "qv/wav.hpp"

#include "decode_test_context.hpp"
#include "decode_test_slots.hpp"
#include "test_data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace qv {
namespace {

using testing::find;
using testing::make_slot;
using testing::Signal;

std::vector<DecodeResult> decode(const std::vector<float>& slot, DecodeParams params = {}) {
    CallHashes hashes;
    return testing::decode_slot(slot, params, hashes);
}

std::vector<Signal> separated_signals() {
    const char* texts[] = {"CQ K1ABC FN42",  "W9XYZ K1ABC -12",    "CQ DL1ABC JO62", "G4ABC DL1ABC R-05",
                           "CQ JA1XYZ PM95", "VK2ABC JA1XYZ RR73", "CQ PY2ABC GG66", "OH2XYZ PY2ABC 73",
                           "CQ F5ABC JN18",  "EA3XYZ F5ABC -15",   "CQ N0XYZ EN34",  "K9ABC N0XYZ R+02",
                           "CQ SP5ABC KO02", "OK1XYZ SP5ABC RRR",  "CQ ZL1ABC RF72", "W1AW ZL1ABC -20",
                           "CQ VE3XYZ FN03", "K2ABC VE3XYZ 73",    "CQ UA3ABC KO85", "R1XYZ UA3ABC R-18"};
    std::vector<Signal> signals;
    for (std::size_t i = 0; i < 20; ++i)
        signals.push_back({texts[i],
                           310.0 + 123.0 * static_cast<double>(i) + 0.37 * static_cast<double>(i % 5),
                           -0.4 + 0.09 * static_cast<double>(i), -10.0});
    return signals;
}

TEST(DecodeSlot, TwentySeparatedSignalsDecodeWithAccurateFrequencyAndTime) {
    const std::vector<Signal> signals = separated_signals();
    DecodeParams params;
    params.threads = 8;
    const std::vector<DecodeResult> results = decode(make_slot(signals, 1), params);
    for (const Signal& s : signals) {
        const DecodeResult* r = find(results, s.text);
        ASSERT_NE(r, nullptr) << s.text;
        EXPECT_NEAR(r->freq_hz, s.freq_hz, 1.0) << s.text;
        EXPECT_NEAR(r->dt_s, s.dt_s, 0.05) << s.text;
        EXPECT_NEAR(r->snr_db, s.snr_db, 3.0) << s.text;
    }
    EXPECT_EQ(results.size(), signals.size());
}

// For the tests that compare decodes across thread counts and executors: what they check is how
// the work is shared out, not how deep the decoder digs, and a shorter candidate list still fills
// many batches of eight in every pass at a fraction of the work. Under a sanitizer, where each of
// these tests still took a minute, three batches a pass.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kSharedOutCandidates = 24;
#else
constexpr std::uint64_t kSharedOutCandidates = 60;
#endif

DecodeParams shared_out_params(std::uint64_t threads) {
    DecodeParams params;
    params.threads = threads;
    params.max_candidates = kSharedOutCandidates;
    return params;
}

TEST(DecodeSlot, SameDecodesWithOneAndEightThreads) {
    const std::vector<float> slot = make_slot(separated_signals(), 2);
    const DecodeParams one = shared_out_params(1), eight = shared_out_params(8);
    const auto messages = [](const std::vector<DecodeResult>& results) {
        std::vector<std::string> out;
        for (const DecodeResult& r : results) out.push_back(r.message);
        return out;
    };
    EXPECT_EQ(messages(decode(slot, one)), messages(decode(slot, eight)));
}

// Everything a decode reports, one line per decode.
std::vector<std::string> described(const std::vector<DecodeResult>& results) {
    std::vector<std::string> out;
    for (const DecodeResult& r : results)
        out.push_back(r.message + " " + std::to_string(r.freq_hz) + " " + std::to_string(r.dt_s) + " " +
                      std::to_string(r.snr_db) + " " + r.ap.value_or("-") + (r.osd ? " osd" : ""));
    return out;
}

TEST(DecodeSlot, TwoDecodesSharingATwoThreadPoolFinishWithTheDecodesOfADecodeAlone) {
    // Each decode asks for eight candidates at a time from a pool that runs
    // two: neither may wait for tasks queued behind the other's.
    const std::vector<float> slot = make_slot(separated_signals(), 12);
    const DecodeParams params = shared_out_params(8);
    CallHashes alone_hashes;
    DecodeContext alone;
    alone.call_hashes = &alone_hashes;
    const std::vector<std::string> expected = described(decode_ft8(slot, params, alone));
    ASSERT_FALSE(expected.empty());

    ThreadPool pool(2);
    std::vector<std::future<std::vector<DecodeResult>>> callers;
    for (int caller = 0; caller < 2; ++caller)
        callers.push_back(std::async(std::launch::async, [&] {
            CallHashes hashes;
            DecodeContext shared;
            shared.executor = &pool;
            shared.call_hashes = &hashes;
            return decode_ft8(slot, params, shared);
        }));
    for (auto& caller : callers) EXPECT_EQ(described(caller.get()), expected);
}

// The soft entries a decode leaves in the history are those of the
// candidates it took, whichever ran early on the pool and were then decoded
// again on the changed buffer.
TEST(DecodeSlot, HistoryAfterADecodeIsTheSameWithAndWithoutAPool) {
    const std::vector<float> slot = make_slot(separated_signals(), 3);
    const DecodeParams params = shared_out_params(8);
    const auto entries_left = [&](Executor* executor) {
        CallHashes hashes;
        DecodeHistory history;
        DecodeContext context;
        context.executor = executor;
        context.call_hashes = &hashes;
        context.history = &history;
        decode_ft8(slot, params, context);
        std::vector<std::string> out;
        for (const SoftEntry& e : history.entries)
            out.push_back(std::to_string(e.freq_hz) + " " + std::to_string(e.dt_s) + " " +
                          std::to_string(e.quality));
        return out;
    };
    const std::vector<std::string> alone = entries_left(nullptr);
    ASSERT_FALSE(alone.empty());
    ThreadPool pool(8);
    EXPECT_EQ(entries_left(&pool), alone);
}

TEST(DecodeSlot, SubtractionRevealsWeakSignalBesideStrongOne) {
    const std::vector<Signal> signals = {{"CQ K1ABC FN42", 1000.0, 0.2, 5.0},
                                         {"W9XYZ DL1ABC JO62", 1020.0, 0.3, -18.0}};
    const std::vector<float> slot = make_slot(signals, 3);
    DecodeParams with, without;
    with.threads = without.threads = 4;
    without.subtract = false;
    const std::vector<DecodeResult> subtracted = decode(slot, with);
    const std::vector<DecodeResult> plain = decode(slot, without);
    EXPECT_NE(find(subtracted, signals[0].text), nullptr);
    EXPECT_NE(find(subtracted, signals[1].text), nullptr);
    EXPECT_NE(find(plain, signals[0].text), nullptr);
    EXPECT_EQ(find(plain, signals[1].text), nullptr);
}

// Two stations 20 and 17 dB over the noise, under 2 Hz apart at the same
// time, each fading in and out on its own (a slow beat of two paths, deep
// where they cancel): where one fades the other holds its tones, so a frame
// measured between the two, where their shared Costas tones put every
// trial, keeps the tones of neither. Both decode.
TEST(DecodeSlot, StrongPairUnderTwoHertzApartFadingApartDecodesBoth) {
    // On unit noise a sine of amplitude A has SNR A^2/2 over 2500/6000; the
    // beat's |cos| keeps half the power, which 1.4 gives back. Both at dt 0.2.
    const auto faded = [](const char* text, double freq_hz, double snr_db, double beat_hz, double turn) {
        const double amplitude = std::sqrt(2.0 * std::pow(10.0, snr_db / 10.0) * 2500.0 / 6000.0);
        std::vector<float> wave = synth_ft8(encode_ft8(*pack77(text)), freq_hz, 1.0f, 0.7, 12000);
        wave.resize(kFt8SlotSamples);
        for (std::size_t i = 0; i < wave.size(); ++i) {
            const double t = static_cast<double>(i) / 12000.0;
            wave[i] *= static_cast<float>(amplitude * 1.4 *
                                          std::abs(std::cos(2.0 * std::numbers::pi * beat_hz * t + turn)));
        }
        return wave;
    };
    std::vector<float> slot = make_slot({}, 11);
    const std::vector<float> a = faded("CQ K1ABC FN42", 1200.0, 20.0, 0.31, 0.4);
    const std::vector<float> b = faded("W9XYZ G4ABC IO91", 1200.9, 17.0, 0.43, 1.9);
    for (std::size_t i = 0; i < slot.size(); ++i) slot[i] += a[i] + b[i];
    DecodeParams params;
    params.threads = 4;
    const std::vector<DecodeResult> results = decode(slot, params);
    EXPECT_NE(find(results, "CQ K1ABC FN42"), nullptr);
    EXPECT_NE(find(results, "W9XYZ G4ABC IO91"), nullptr);
}

// Twelve noise slots in the plain run; under AddressSanitizer, where each costs some three CPU
// seconds, four take the decoder through the same paths.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t kNoiseSlots = 4;
#else
constexpr std::uint32_t kNoiseSlots = 12;
#endif

TEST(DecodeSlot, PureNoiseGivesNoDecodes) {
    DecodeParams params;
    params.threads = 8;
    std::size_t decodes = 0;
    for (std::uint32_t seed = 100; seed < 100 + kNoiseSlots; ++seed)
        decodes += decode(make_slot({}, seed), params).size();
    EXPECT_EQ(decodes, 0u);
}

// A slot of a sweep through a 0.1 Hz fading channel (two paths 1 ms apart) at
// -23 dB, in which ordered statistics on the frame's guided set found a
// codeword with a rover suffix that no one sent ("LP2ERB SR3QGQ/R IF13").
TEST(DecodeSlot, AFadedFrameGivesNoMessageThatWasNotSent) {
    const Wav12kResult slot = decode_wav_12k(testing::load_bytes("faded/faded_ja2ubt_ja6qrf.wav"));
    ASSERT_TRUE(std::holds_alternative<std::vector<float>>(slot));
    DecodeParams params;
    params.threads = 4;
    params.ap = false;
    for (const DecodeResult& r : decode(std::get<std::vector<float>>(slot), params))
        EXPECT_EQ(r.message, "JA2UBT JA6QRF -16");
}

TEST(DecodeSlot, CallbackSeesEveryDecodeOnceAndResultsAreSortedByFrequency) {
    const std::vector<Signal> signals = {{"CQ K1ABC FN42", 2000.0, 0.1, 0.0},
                                         {"W9XYZ DL1ABC JO62", 500.0, 0.5, -5.0},
                                         {"CQ JA1XYZ PM95", 1200.0, 1.0, -2.0}};
    CallHashes hashes;
    std::vector<std::string> seen;
    DecodeParams params;
    params.threads = 3;
    const std::vector<DecodeResult> results =
        testing::decode_slot(make_slot(signals, 4), params, hashes, nullptr, 0,
                             [&](const DecodeResult& r) { seen.push_back(r.message); });
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(
        std::is_sorted(results.begin(), results.end(),
                       [](const DecodeResult& a, const DecodeResult& b) { return a.freq_hz < b.freq_hz; }));
    std::vector<std::string> listed;
    for (const DecodeResult& r : results) listed.push_back(r.message);
    EXPECT_THAT(seen, ::testing::UnorderedElementsAreArray(listed));
    // The caller's table learns the calls of accepted decodes.
    EXPECT_GT(hashes.size(), 0u);
}

TEST(DecodeSlot, ACallbackThatThrowsEndsTheDecodeAndReachesTheCaller) {
    // Workers are still decoding ahead when the first decode is accepted: the
    // decoder must let them finish before its buffers go, then rethrow.
    const std::vector<Signal> signals = {{"CQ K1ABC FN42", 2000.0, 0.1, 0.0},
                                         {"W9XYZ DL1ABC JO62", 500.0, 0.5, -5.0},
                                         {"CQ JA1XYZ PM95", 1200.0, 1.0, -2.0},
                                         {"CQ PY2ABC GG66", 2600.0, 0.3, -8.0}};
    const std::vector<float> slot = make_slot(signals, 4);
    DecodeParams params;
    params.threads = 8;
    for (int attempt = 0; attempt < 5; ++attempt) {
        CallHashes hashes;
        std::size_t calls = 0;
        const auto throwing = [&](const DecodeResult&) {
            ++calls;
            throw std::runtime_error("disk full");
        };
        EXPECT_THROW(testing::decode_slot(slot, params, hashes, nullptr, 0, throwing), std::runtime_error);
        EXPECT_EQ(calls, 1u);
    }
}

TEST(DecodeSlot, SnrFollowsTheSignalFromWeakToStrongWithAndWithoutSubtraction) {
    // Strong signals leak into their own other tones; that must not pass for noise.
    const std::vector<Signal> signals = {{"CQ K1ABC FN42", 600.0, 0.1, -16.0},
                                         {"CQ DL1ABC JO62", 1200.0, 0.3, 0.0},
                                         {"CQ JA1XYZ PM95", 1800.0, 0.5, 12.0},
                                         {"CQ PY2ABC GG66", 2400.0, 0.7, 20.0}};
    const std::vector<float> slot = make_slot(signals, 6);
    for (bool subtract : {true, false}) {
        DecodeParams params;
        params.threads = 4;
        params.subtract = subtract;
        const std::vector<DecodeResult> results = decode(slot, params);
        for (const Signal& s : signals) {
            const DecodeResult* r = find(results, s.text);
            ASSERT_NE(r, nullptr) << s.text;
            EXPECT_NEAR(r->snr_db, s.snr_db, 2.0) << s.text << " subtract " << subtract;
        }
    }
}

TEST(DecodeSlot, SnrOfAWeakSignalBesideAStrongOneIsItsOwn) {
    // The weak one's tones lie among the strong one's: its own other tones
    // would read the strong signal as noise.
    const std::vector<Signal> signals = {{"CQ K1ABC FN42", 1000.0, 0.2, 10.0},
                                         {"CQ DL1ABC JO62", 1025.0, 0.3, -12.0}};
    DecodeParams params;
    params.threads = 1;
    const std::vector<DecodeResult> results = decode(make_slot(signals, 9), params);
    for (const Signal& s : signals) {
        const DecodeResult* r = find(results, s.text);
        ASSERT_NE(r, nullptr) << s.text;
        EXPECT_NEAR(r->snr_db, s.snr_db, 2.0) << s.text;
    }
}

TEST(DecodeSlot, ShortAndLongInputsAreAccepted) {
    const std::vector<Signal> signals = {{"CQ K1ABC FN42", 1500.0, 0.0, 0.0}};
    std::vector<float> slot = make_slot(signals, 5);
    std::vector<float> short_slot(slot.begin(), slot.begin() + 170000);
    std::vector<float> long_slot = slot;
    long_slot.resize(200000, 0.0f);
    EXPECT_NE(find(decode(short_slot), signals[0].text), nullptr);
    EXPECT_NE(find(decode(long_slot), signals[0].text), nullptr);
    EXPECT_TRUE(decode({}).empty());
}

}  // namespace
}  // namespace qv
