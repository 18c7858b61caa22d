// Building blocks of the FT8 decoder: tone correlation, candidate search,
// soft demodulation and the decoding of one aligned candidate.
#include "qv/decode.hpp"
#include "ft8/candidate_decode.hpp"
#include "ft8/candidate_search.hpp"
#include "ft8/correlation.hpp"
#include "ft8/soft_demod.hpp"
#include "qv/ap.hpp"
#include "qv/encode.hpp"
#include "qv/ldpc.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace qv {
namespace {

// The plain form of the correlation: eight f32 partial sums, widened and
// added in order, or f64 per sample at the buffer's edge.
std::complex<double> scalar_correlate(std::span<const float> x, std::int64_t start, const float* re,
                                      const float* im) {
    const auto len = static_cast<std::int64_t>(x.size());
    if (start >= 0 && start + 1920 <= len) {
        float pr[8] = {}, pi[8] = {};
        for (std::int64_t j = 0; j < 1920; ++j) {
            pr[j % 8] += x[static_cast<std::size_t>(start + j)] * re[j];
            pi[j % 8] += x[static_cast<std::size_t>(start + j)] * im[j];
        }
        double sr = 0.0, si = 0.0;
        for (int k = 0; k < 8; ++k) {
            sr += pr[k];
            si += pi[k];
        }
        return {sr, si};
    }
    double sr = 0.0, si = 0.0;
    for (std::int64_t j = 0; j < 1920; ++j) {
        const std::int64_t i = start + j;
        if (i < 0 || i >= len) continue;
        sr += static_cast<double>(x[static_cast<std::size_t>(i)]) * re[j];
        si += static_cast<double>(x[static_cast<std::size_t>(i)]) * im[j];
    }
    return {sr, si};
}

std::vector<float> noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = gauss(rng);
    return x;
}

// A slot buffer of unit noise with one FT8 signal whose symbol 0 is at
// buffer index 36000 (dt 0).
std::vector<float> noise_with_signal(const char* text, double freq_hz, float amplitude, std::uint32_t seed) {
    std::vector<float> buffer = noise(235000, seed);
    const std::vector<float> wave = synth_ft8(encode_ft8(*pack77(text)), freq_hz, amplitude, 0.5, 12000);
    for (std::size_t i = 0; i < wave.size(); ++i) buffer[30000 + i] += wave[i];
    return buffer;
}

// Adds a steady tone through the symbols [first, end) of the signal that noise_with_signal placed.
void add_tone_over_symbols(std::vector<float>& buffer, std::size_t first, std::size_t end, double freq_hz,
                           float amplitude) {
    for (std::size_t i = first * kFt8SymbolSamples; i < end * kFt8SymbolSamples; ++i)
        buffer[36000 + i] +=
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq_hz * i / 12000.0));
}

std::vector<float> tone(std::size_t n, double freq_hz, double amplitude = 1.0) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(
            amplitude * std::cos(2.0 * std::numbers::pi * freq_hz * static_cast<double>(i) / 12000.0));
    return x;
}

struct Fixture : ::testing::Test {
    RotationTable rotation = make_rotation_table();
    std::unique_ptr<ToneRefs> refs = std::make_unique<ToneRefs>();
};

using ToneCorrelation = Fixture;

TEST_F(ToneCorrelation, VectorisedSumEqualsScalarFormBitForBit) {
    const std::vector<float> x = noise(8000, 1);
    tone_refs(1234.567, rotation, *refs);
    for (std::int64_t start : {-2000, -1919, -5, 0, 1, 3, 2017, 6080, 6081, 7000, 9000})
        for (std::size_t t : {0u, 5u, 7u}) {
            const auto got = tone_correlate(x, start, refs->re[t].data(), refs->im[t].data());
            const auto want = scalar_correlate(x, start, refs->re[t].data(), refs->im[t].data());
            EXPECT_EQ(got.real(), want.real()) << start;
            EXPECT_EQ(got.imag(), want.imag()) << start;
        }
}

TEST_F(ToneCorrelation, FrameSpectraEqualTheScalarFormBitForBit) {
    const std::vector<float> x = noise(160000, 2);
    tone_refs(987.625, rotation, *refs);
    SymbolSpectra spectra;
    // Symbols before, across and past the buffer's ends, and wholly inside.
    for (std::int64_t start : {-3000, 17, 9000}) {
        symbol_spectra(x, start, *refs, spectra);
        for (std::size_t s = 0; s < 79; ++s)
            for (std::size_t t = 0; t < 8; ++t) {
                const auto want = scalar_correlate(x, start + static_cast<std::int64_t>(1920 * s),
                                                   refs->re[t].data(), refs->im[t].data());
                ASSERT_EQ(spectra.z[s][t].real(), want.real()) << start << " " << s << " " << t;
                ASSERT_EQ(spectra.z[s][t].imag(), want.imag()) << start << " " << s << " " << t;
            }
    }
}

TEST_F(ToneCorrelation, ReferencesMatchTheirOscillatorsToSinglePrecision) {
    for (double f : {0.0, 377.125, 1234.567, 3499.875}) {
        tone_refs(f, rotation, *refs);
        for (std::size_t t = 0; t < 8; ++t)
            for (std::size_t j = 0; j < 1920; ++j) {
                const double phi = -2.0 * std::numbers::pi * (f + 6.25 * static_cast<double>(t)) *
                                   static_cast<double>(j) / 12000.0;
                ASSERT_NEAR(refs->re[t][j], std::cos(phi), 2e-7) << f << " " << t << " " << j;
                ASSERT_NEAR(refs->im[t][j], std::sin(phi), 2e-7) << f << " " << t << " " << j;
            }
    }
}

TEST_F(ToneCorrelation, PureToneGivesItsPowerAtItsOwnReference) {
    const double f = 1000.0;
    const std::vector<float> x = tone(4000, f + 6.25 * 5);
    tone_refs(f, rotation, *refs);
    std::array<double, 8> power{};
    for (std::size_t t = 0; t < 8; ++t)
        power[t] = std::norm(tone_correlate(x, 100, refs->re[t].data(), refs->im[t].data()));
    EXPECT_NEAR(power[5], 960.0 * 960.0, 960.0 * 960.0 * 1e-3);
    for (std::size_t t = 0; t < 8; ++t)
        if (t != 5) {
            EXPECT_LT(power[t], power[5] * 1e-6) << t;
        }
}

TEST_F(ToneCorrelation, CostasScorePeaksAtTheFrameStart) {
    const Ft8Tones tones = encode_ft8(*pack77("CQ K1ABC FN42"));
    const std::vector<float> slot = synth_ft8(tones, 1500.0, 1.0f, 0.5, 12000);
    tone_refs(1500.0, rotation, *refs);
    const double aligned = costas_score(slot, 6000, *refs);
    EXPECT_GT(aligned, 20.0 * costas_score(slot, 6000 + 1920, *refs));
    EXPECT_GT(aligned, 20.0 * costas_score(slot, 6000 - 1920, *refs));
}

// The grid's block sums against each start correlated whole: a frame in noise,
// starts on both sides of it, and a grid that runs off the buffer's start.
TEST_F(ToneCorrelation, GridScoresMatchTheScoreOfEachStart) {
    const Ft8Tones tones = encode_ft8(*pack77("CQ K1ABC FN42"));
    std::vector<float> slot = synth_ft8(tones, 1500.0, 1.0f, 0.5, 12000);
    const std::vector<float> n = noise(slot.size(), 4);
    for (std::size_t i = 0; i < slot.size(); ++i) slot[i] += 0.5f * n[i];
    tone_refs(1500.0 + 0.75, rotation, *refs);
    for (const std::int64_t first : {std::int64_t{6000 - 240}, std::int64_t{6000 - 3 * 80 - 37}, std::int64_t{-200}}) {
        std::array<double, 7> grid{};
        costas_grid_scores(slot, first, grid.size(), *refs, grid.data());
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const double whole = costas_score(slot, first + static_cast<std::int64_t>(kGridStep * i), *refs);
            EXPECT_NEAR(grid[i], whole, 1e-5 * whole) << first << " " << i;
        }
    }
}

using CandidateSearch = Fixture;

TEST_F(CandidateSearch, FindsSignalsAtTheirStartAndBin) {
    std::vector<float> buffer(235000, 0.0f);
    const std::vector<float> a = synth_ft8(encode_ft8(*pack77("CQ K1ABC FN42")), 1000.0, 1.0f, 0.5, 12000);
    const std::vector<float> b = synth_ft8(encode_ft8(*pack77("CQ DL1ABC JO62")), 2003.125, 0.5f, 1.5, 12000);
    const std::vector<float> n = noise(a.size(), 3);
    for (std::size_t i = 0; i < a.size(); ++i) buffer[30000 + i] = a[i] + b[i] + 0.1f * n[i];
    DecodeParams params;
    const std::vector<SyncCandidate> found = find_candidates(buffer, params);
    ASSERT_GE(found.size(), 2u);
    // Symbol 0 at slot sample 6000 / 18000: buffer index 36000 / 48000, steps 75 / 100.
    const auto has = [&](std::uint64_t t, std::uint64_t bin) {
        return std::any_of(found.begin(), found.begin() + 2,
                           [&](const SyncCandidate& c) { return c.time_step == t && c.bin == bin; });
    };
    EXPECT_TRUE(has(75, 320));
    EXPECT_TRUE(has(100, 641));
    EXPECT_LE(found.size(), params.max_candidates);
}

// A loud tone of a neighbour over the first Costas block (tone 7, which that
// block never uses) swamps the noise of the whole-frame score.
TEST_F(CandidateSearch, SignalWithOneBuriedCostasBlockStaysAmongTheFirstCandidates) {
    std::vector<float> buffer = noise_with_signal("CQ K1ABC FN42", 1000.0, 0.3f, 4);
    const double burst_hz = 1000.0 + 7 * 6.25;
    add_tone_over_symbols(buffer, 0, 7, burst_hz, 30.0f);
    const std::vector<SyncCandidate> found = find_candidates(buffer, DecodeParams{});
    const auto it = std::find_if(found.begin(), found.end(),
                                 [](const SyncCandidate& c) { return c.time_step == 75 && c.bin == 320; });
    ASSERT_NE(it, found.end());
    EXPECT_LT(it - found.begin(), 5);
    EXPECT_GT(it->rank_score, 5.0f);
}

// The last Costas block of a loud frame whose other symbols never came (the
// edge of a strong neighbour, a burst) stands out alone, in noise a hundred
// times its frame's; a weak whole frame still ranks before it.
TEST_F(CandidateSearch, LoudLoneCostasBlockRanksAfterAWeakWholeFrame) {
    std::vector<float> buffer = noise_with_signal("CQ K1ABC FN42", 1000.0, 0.3f, 5);
    const std::vector<float> loud = synth_ft8(encode_ft8(*pack77("CQ DL1ABC JO62")), 2000.0, 30.0f, 0.5, 12000);
    for (std::size_t i = 6000 + 72 * kFt8SymbolSamples; i < 6000 + 79 * kFt8SymbolSamples; ++i)
        buffer[30000 + i] += loud[i];
    const std::vector<SyncCandidate> found = find_candidates(buffer, DecodeParams{});
    const auto rank_of = [&](std::uint64_t bin) {
        return std::find_if(found.begin(), found.end(),
                            [&](const SyncCandidate& c) { return c.time_step == 75 && c.bin == bin; }) -
               found.begin();
    };
    ASSERT_LT(rank_of(320), static_cast<std::ptrdiff_t>(found.size()));
    EXPECT_LT(rank_of(320), rank_of(640));
}

// A slot's 15 s of unit noise in the buffer's silent padding: the audio
// holds buffer indices [30000, 210000), search rows 59 to 437.
std::vector<float> padded_slot(std::uint32_t seed) {
    std::vector<float> buffer(235000, 0.0f);
    const std::vector<float> audio = noise(180000, seed);
    std::copy(audio.begin(), audio.end(), buffer.begin() + 30000);
    return buffer;
}

// Adds the symbols [first, end) of a signal whose symbol 0 is at buffer index
// `start`, keeping only what falls within the slot's audio.
void add_symbols_heard(std::vector<float>& buffer, const char* text, double freq_hz, float amplitude,
                       std::size_t start, std::size_t first, std::size_t end) {
    const std::vector<float> wave = synth_ft8(encode_ft8(*pack77(text)), freq_hz, amplitude, 0.0, 12000);
    for (std::size_t i = first * kFt8SymbolSamples; i < end * kFt8SymbolSamples; ++i)
        if (start + i >= 30000 && start + i < 210000) buffer[start + i] += wave[i];
}

std::ptrdiff_t rank_of(const std::vector<SyncCandidate>& found, std::uint64_t time_step, std::uint64_t bin) {
    return std::find_if(found.begin(), found.end(),
                        [&](const SyncCandidate& c) { return c.time_step == time_step && c.bin == bin; }) -
           found.begin();
}

// A frame that began late enough that its last Costas block is heard in
// four of its seven rows while a neighbour's tone buries its first
// block: the two blocks heard still rank it among the first candidates.
TEST_F(CandidateSearch, FrameEndingPastTheAudioWithABuriedFirstBlockStaysAmongTheFirst) {
    std::vector<float> buffer = padded_slot(6);
    const std::size_t start = 137 * 480;
    add_symbols_heard(buffer, "CQ K1ABC FN42", 1000.0, 0.3f, start, 0, 79);
    for (std::size_t i = 0; i < 7 * kFt8SymbolSamples; ++i)
        buffer[start + i] += 1.0f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1043.75 * i / 12000.0));
    const std::vector<SyncCandidate> found = find_candidates(buffer, DecodeParams{});
    EXPECT_LT(rank_of(found, 137, 320), 5);
}

// The first Costas block of a frame that began before the audio, heard in its
// last four rows with nothing after it (the audio's onset, a fragment): it
// ranks after a weak whole frame.
TEST_F(CandidateSearch, FragmentAtTheAudioOnsetRanksAfterAWeakWholeFrame) {
    std::vector<float> buffer = padded_slot(7);
    add_symbols_heard(buffer, "CQ K1ABC FN42", 1000.0, 0.3f, 36000, 0, 79);
    add_symbols_heard(buffer, "CQ DL1ABC JO62", 2000.0, 3.0f, 50 * 480, 0, 7);
    const std::vector<SyncCandidate> found = find_candidates(buffer, DecodeParams{});
    ASSERT_LT(rank_of(found, 75, 320), static_cast<std::ptrdiff_t>(found.size()));
    EXPECT_LT(rank_of(found, 75, 320), rank_of(found, 50, 640));
}

TEST_F(CandidateSearch, SilenceFollowsGenerationOrderDropsNeighboursAndLimitsEdgeRecords) {
    const std::vector<float> buffer(235000, 0.0f);
    DecodeParams params;
    params.f_min = 1000.0;
    params.f_max = 1100.0;
    params.max_candidates = 40;
    params.max_edge_candidates = 12;
    const std::vector<SyncCandidate> found = find_candidates(buffer, params);
    ASSERT_EQ(found.size(), 40u);
    // Time step 0 first, every third bin from 320 (neighbours within 2 bins dropped).
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(found[i].time_step, 0u);
        EXPECT_EQ(found[i].bin, 320u + 3 * i);
    }
    // Then one more edge record, and from then on central records only (steps 50..125).
    EXPECT_EQ(found[11].time_step, 4u);
    for (std::size_t i = 12; i < found.size(); ++i) {
        EXPECT_GE(found[i].time_step, 50u);
        EXPECT_LE(found[i].time_step, 125u);
    }
    params.max_edge_candidates = 0;
    for (const SyncCandidate& c : find_candidates(buffer, params)) EXPECT_LT(c.time_step, 50u);
}

TEST_F(CandidateSearch, BandIsClampedToItsLimits) {
    const std::vector<float> buffer = noise(235000, 4);
    DecodeParams params;
    params.f_min = -50.0;
    params.f_max = 7000.0;  // bin 2240, cut to 1900 (5937.5 Hz)
    params.max_candidates = 100000;
    std::uint64_t lowest = 10000, highest = 0;
    for (const SyncCandidate& c : find_candidates(buffer, params)) {
        lowest = std::min(lowest, c.bin);
        highest = std::max(highest, c.bin);
    }
    EXPECT_EQ(lowest, 0u);
    EXPECT_LE(highest, 1900u);
    EXPECT_GE(highest, 1898u);
    params.max_candidates = 0;
    EXPECT_TRUE(find_candidates(buffer, params).empty());
    params.max_candidates = 10;
    params.f_min = 3000.0;
    params.f_max = 1000.0;
    EXPECT_TRUE(find_candidates(buffer, params).empty());
}

using SoftDemodulation = Fixture;

SymbolSpectra spectra_of(const std::vector<float>& buffer, std::int64_t start, double f,
                         const RotationTable& rotation, ToneRefs& refs) {
    tone_refs(f, rotation, refs);
    SymbolSpectra spectra;
    symbol_spectra(buffer, start, refs, spectra);
    return spectra;
}

TEST_F(SoftDemodulation, LnI0IsContinuousAtTheSeriesBoundary) {
    EXPECT_DOUBLE_EQ(ln_i0(0.0), 0.0);
    EXPECT_NEAR(ln_i0(1.0), std::log(1.2660658777520082), 1e-6);
    EXPECT_NEAR(ln_i0(3.7499999), ln_i0(3.75), 2e-3);
    EXPECT_NEAR(ln_i0(10.0), std::log(2815.716628466254), 1e-4);
}

TEST_F(SoftDemodulation, StrongCleanSignalGivesClampedCorrectBits) {
    const Payload77 payload = *pack77("CQ K1ABC FN42");
    const Codeword174 codeword = encode_codeword(payload);
    std::vector<float> buffer = noise(200000, 5);
    const std::vector<float> wave = synth_ft8(encode_ft8(payload), 1200.0, 20.0f, 0.5, 12000);
    for (std::size_t i = 0; i < wave.size(); ++i) buffer[i] += wave[i];
    const SymbolSpectra spectra = spectra_of(buffer, 6000, 1200.0, rotation, *refs);
    const std::optional<SignalEstimate> e = estimate_signal(spectra);
    ASSERT_TRUE(e.has_value());
    EXPECT_GT(e->quality, 100.0);
    const SoftBits bits = soft_bits(spectra, e->amplitude, e->sigma2, 1.0f, 0.0);
    for (std::size_t i = 0; i < 174; ++i) EXPECT_EQ(bits[i], codeword[i] ? 30.0f : -30.0f) << i;
    // Strongest tones are the transmitted ones; the tone quality is high.
    const Ft8Tones tones = encode_ft8(payload);
    const auto strongest = strongest_tones(spectra);
    EXPECT_TRUE(std::equal(tones.begin(), tones.end(), strongest.begin()));
    EXPECT_GT(tone_quality(spectra, tones), 100.0);
    // Single-symbol groups of the coherent metric are the single-symbol metric.
    const std::optional<CoherentBits> single = coherent_soft_bits(spectra, *e, 1, true, 1.0f, 0.0);
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->plain, bits);
    EXPECT_FALSE(single->erasure.has_value());
    const std::optional<CoherentBits> triple = coherent_soft_bits(spectra, *e, 3, true, 1.0f, 0.03);
    ASSERT_TRUE(triple.has_value());
    ASSERT_TRUE(triple->erasure.has_value());
    for (std::size_t i = 0; i < 174; ++i)
        EXPECT_GT(triple->plain[i] * (codeword[i] ? 1.0f : -1.0f), 0.0f) << i;
}

TEST_F(SoftDemodulation, SingleSymbolCoherentGroupsMatchTheSingleSymbolMetricsOnAWeakSignal) {
    // Unclamped values whose metrics take both forms of ln I0.
    const Payload77 payload = *pack77("CQ K1ABC FN42");
    std::vector<float> buffer = noise(200000, 9);
    const std::vector<float> wave = synth_ft8(encode_ft8(payload), 1200.0, 0.15f, 0.5, 12000);
    for (std::size_t i = 0; i < wave.size(); ++i) buffer[i] += wave[i];
    const SymbolSpectra spectra = spectra_of(buffer, 6000, 1200.0, rotation, *refs);
    const std::optional<SignalEstimate> e = estimate_signal(spectra);
    ASSERT_TRUE(e.has_value());
    const double p = 0.03;
    const SoftBits plain = soft_bits(spectra, e->amplitude, e->sigma2, 1.0f, 0.0);
    const SoftBits erased = soft_bits(spectra, e->amplitude, e->sigma2, 1.0f, p);
    const std::optional<CoherentBits> single = coherent_soft_bits(spectra, *e, 1, true, 1.0f, p);
    ASSERT_TRUE(single.has_value() && single->erasure.has_value());
    std::size_t unclamped = 0;
    for (std::size_t i = 0; i < 174; ++i) {
        EXPECT_NEAR(single->plain[i], plain[i], 1e-5f * (1.0f + std::abs(plain[i]))) << i;
        EXPECT_NEAR((*single->erasure)[i], erased[i], 1e-5f * (1.0f + std::abs(erased[i]))) << i;
        if (std::abs(plain[i]) < 29.0f) ++unclamped;
    }
    EXPECT_GT(unclamped, 100u);
}

// The soft bits whose sign disagrees with the codeword.
int hard_errors(const SoftBits& bits, const Codeword174& codeword) {
    int n = 0;
    for (std::size_t i = 0; i < 174; ++i) n += (bits[i] > 0.0f) != (codeword[i] != 0);
    return n;
}

// Near -21 dB and a third of a hertz off the reference, the whole-frame set
// guided by the three-symbol coherent one holds fewer hard errors than its
// guide, whatever phase step per symbol the reference frequency itself
// brings (none at 1500 Hz, half a turn at 1503.125 Hz), and a fifth fewer
// over them all.
TEST_F(SoftDemodulation, GuidedSetHoldsFewerErrorsThanItsCoherentGuideOnAWeakOffsetFrame) {
    const Payload77 payload = *pack77("K1ABC W9XYZ EN37");
    const Codeword174 codeword = encode_codeword(payload);
    const auto errors = [&](const SoftBits& bits) { return hard_errors(bits, codeword); };
    int coherent_total = 0, guided_total = 0;
    for (const double freq_hz : {1500.0, 1503.125, 1510.0, 1513.0, 1521.9}) {
        SCOPED_TRACE(freq_hz);
        int coherent_errors = 0, guided_errors = 0;
        for (std::uint32_t seed = 30; seed < 36; ++seed) {
            const std::vector<float> buffer = noise_with_signal("K1ABC W9XYZ EN37", freq_hz, 0.085f, seed);
            const SymbolSpectra spectra = spectra_of(buffer, 36000, freq_hz + 0.33, rotation, *refs);
            const std::optional<SignalEstimate> e = estimate_signal(spectra);
            ASSERT_TRUE(e.has_value());
            const std::optional<CoherentBits> coherent = coherent_soft_bits(spectra, *e, 3, true, 1.0f, 0.0);
            ASSERT_TRUE(coherent.has_value());
            coherent_errors += errors(coherent->plain);
            guided_errors += errors(guided_soft_bits(spectra, *e, freq_hz + 0.33, coherent->plain, 1.0f));
        }
        EXPECT_LT(guided_errors, coherent_errors);
        coherent_total += coherent_errors;
        guided_total += guided_errors;
    }
    EXPECT_LT(5 * guided_total, 4 * coherent_total);
}

// Two paths a tenth of a hertz or more apart beat through the frame: the
// signal fades (to nothing when they are equal) and its phase turns half a
// turn in the fade and drifts on either side, which no single phase step
// follows. The guided set, judging each symbol by its neighbours and
// weighing them by the local amplitude, still holds fewer errors than its
// coherent guide.
TEST_F(SoftDemodulation, GuidedSetFollowsAFrameWhosePhaseAndAmplitudeWander) {
    const Payload77 payload = *pack77("K1ABC W9XYZ EN37");
    const Codeword174 codeword = encode_codeword(payload);
    const auto errors = [&](const SoftBits& bits) { return hard_errors(bits, codeword); };
    const Ft8Tones tones = encode_ft8(payload);
    struct Paths {
        float first, second;
        double apart_hz;
    };
    int coherent_errors = 0, guided_errors = 0;
    for (const Paths& p : {Paths{0.10f, 0.10f, 0.1}, Paths{0.13f, 0.11f, 0.15}}) {
        const std::vector<float> first = synth_ft8(tones, 1500.0, p.first, 0.5, 12000);
        const std::vector<float> second = synth_ft8(tones, 1500.0 + p.apart_hz, p.second, 0.5, 12000);
        for (std::uint32_t seed = 50; seed < 58; ++seed) {
            std::vector<float> buffer = noise(235000, seed);
            for (std::size_t i = 0; i < first.size(); ++i) buffer[30000 + i] += first[i] + second[i];
            const SymbolSpectra spectra = spectra_of(buffer, 36000, 1500.0, rotation, *refs);
            const std::optional<SignalEstimate> e = estimate_signal(spectra);
            ASSERT_TRUE(e.has_value());
            const std::optional<CoherentBits> coherent = coherent_soft_bits(spectra, *e, 3, true, 1.0f, 0.0);
            ASSERT_TRUE(coherent.has_value());
            coherent_errors += errors(coherent->plain);
            guided_errors += errors(guided_soft_bits(spectra, *e, 1500.0, coherent->plain, 1.0f));
        }
    }
    EXPECT_LT(guided_errors, coherent_errors);
}

// Power far from a frame's tones leaks through each symbol's window into all
// eight tones alike, and in a quiet stretch of the band it can stand far
// above the local noise, swinging from symbol to symbol. Such a part, added
// here to a clear frame's spectra, leaves the frame's own sets past
// decoding; the square-law set of the spectra without the shared part
// decodes it, and on the clear frame the shared part stands out in too few
// symbols to call for that set.
TEST_F(SoftDemodulation, SquareLawSetWithoutTheTonesSharedPartDecodesAFrameBuriedInLeakage) {
    const Payload77 payload = *pack77("K1ABC W9XYZ EN37");
    const Codeword174 codeword = encode_codeword(payload);
    const std::vector<float> buffer = noise_with_signal("K1ABC W9XYZ EN37", 1500.0, 0.15f, 61);
    const SymbolSpectra clear = spectra_of(buffer, 36000, 1500.0, rotation, *refs);
    EXPECT_LT(shared_part_symbols(clear), 5u);
    const double signal = 0.15 * kFt8SymbolSamples / 2.0;
    SymbolSpectra leaky = clear;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        const std::complex<double> leak = std::polar(
            signal * 4.0 * std::abs(std::sin(0.4 * static_cast<double>(s))), 1.3 * static_cast<double>(s));
        for (std::size_t t = 0; t < 8; ++t) leaky.z[s][t] += leak;
    }
    EXPECT_GE(shared_part_symbols(leaky), 40u);
    const auto decodes = [&](const SoftBits& bits) {
        const std::optional<Codeword174> cw = ldpc_decode(std::span<const float, LDPC_N>(bits), 50);
        return cw.has_value() && *cw == codeword;
    };
    const std::optional<SignalEstimate> e = estimate_signal(leaky);
    ASSERT_TRUE(e.has_value());
    EXPECT_FALSE(decodes(soft_bits(leaky, e->amplitude, e->sigma2, 1.0f, 0.0)));
    SymbolSpectra levelled;
    level_spectra(leaky, levelled);
    const std::optional<SignalEstimate> level = estimate_signal(levelled);
    ASSERT_TRUE(level.has_value());
    EXPECT_FALSE(decodes(soft_bits(levelled, level->amplitude, level->sigma2, 1.0f, 0.0)));
    for (const bool along_tones : {false, true}) {
        SCOPED_TRACE(along_tones);
        SymbolSpectra unshared;
        remove_shared_part(leaky, along_tones, unshared);
        EXPECT_TRUE(decodes(square_law_soft_bits(unshared, 1.0f)));
    }
}

// Soft bits that hold the codeword with full confidence: a guide that is sure.
SoftBits sure_bits(const Codeword174& codeword) {
    SoftBits sure{};
    for (std::size_t i = 0; i < 174; ++i) sure[i] = codeword[i] != 0 ? 8.0f : -8.0f;
    return sure;
}

// A frame measured from a start tens of samples off in either direction is
// put back to within a few samples, both when the guide is sure and when it
// is the coherent set of a weak signal; one some 250 samples off, where no
// phase step gathers the unturned tones, to within a dozen.
TEST_F(SoftDemodulation, GuidedAlignmentFindsTheFramesStart) {
    const SoftBits sure = sure_bits(encode_codeword(*pack77("K1ABC W9XYZ EN37")));
    struct Case {
        float amplitude;
        std::int64_t offset;
        bool sure_guide;
        std::int64_t tolerance;
    };
    for (const Case& c : {Case{0.5f, 60, true, 4}, Case{0.5f, -44, true, 4}, Case{0.5f, 0, true, 4},
                          Case{0.5f, 250, true, 12}, Case{0.5f, -236, true, 12}, Case{0.1f, 52, false, 12},
                          Case{0.1f, -64, false, 12}}) {
        SCOPED_TRACE(c.offset);
        const std::vector<float> buffer = noise_with_signal("K1ABC W9XYZ EN37", 1500.0, c.amplitude, 40);
        const SymbolSpectra spectra = spectra_of(buffer, 36000 + c.offset, 1500.2, rotation, *refs);
        const std::optional<SignalEstimate> e = estimate_signal(spectra);
        ASSERT_TRUE(e.has_value());
        const std::optional<CoherentBits> coherent = coherent_soft_bits(spectra, *e, 3, true, 1.0f, 0.0);
        ASSERT_TRUE(coherent.has_value());
        const SoftBits guide =
            c.sure_guide ? sure : guided_soft_bits(spectra, *e, 1500.2, coherent->plain, 1.0f);
        EXPECT_NEAR(static_cast<double>(guided_alignment(spectra, 1500.2, guide).shift),
                    static_cast<double>(-c.offset), static_cast<double>(c.tolerance));
    }
}

// A frame measured up to a hertz and more off its frequency, past the guided
// set's own phase search, is put back to within a tenth of a hertz with a
// sure guide and a fifth with the coherent set of a weak signal as guide, on
// reference frequencies with and without a phase step of their own.
TEST_F(SoftDemodulation, GuidedAlignmentFindsTheFramesFrequency) {
    const SoftBits sure = sure_bits(encode_codeword(*pack77("K1ABC W9XYZ EN37")));
    struct Case {
        float amplitude;
        double freq_hz;
        double error_hz;
        bool sure_guide;
        double tolerance_hz;
    };
    for (const Case& c : {Case{0.5f, 1500.0, 1.2, true, 0.1}, Case{0.5f, 1503.125, -1.3, true, 0.1},
                          Case{0.5f, 1510.0, 0.0, true, 0.1}, Case{0.1f, 1500.0, 0.9, false, 0.2},
                          Case{0.1f, 1513.0, -1.0, false, 0.2}}) {
        SCOPED_TRACE(c.error_hz);
        const std::vector<float> buffer = noise_with_signal("K1ABC W9XYZ EN37", c.freq_hz, c.amplitude, 41);
        const double measured_hz = c.freq_hz + c.error_hz;
        const SymbolSpectra spectra = spectra_of(buffer, 36000, measured_hz, rotation, *refs);
        const std::optional<SignalEstimate> e = estimate_signal(spectra);
        ASSERT_TRUE(e.has_value());
        const std::optional<CoherentBits> coherent = coherent_soft_bits(spectra, *e, 3, true, 1.0f, 0.0);
        ASSERT_TRUE(coherent.has_value());
        const SoftBits& guide = c.sure_guide ? sure : coherent->plain;
        EXPECT_NEAR(guided_alignment(spectra, measured_hz, guide).offset_hz, -c.error_hz, c.tolerance_hz);
    }
}

// The gain track_amplitude put on symbol s (the same on all eight tones).
double tracked_gain(const SymbolSpectra& spectra, const SymbolSpectra& tracked, std::size_t s) {
    double best = 0.0, gain = 0.0;
    for (std::size_t t = 0; t < 8; ++t)
        if (std::abs(spectra.z[s][t]) > best) {
            best = std::abs(spectra.z[s][t]);
            gain = std::abs(tracked.z[s][t]) / best;
        }
    return gain;
}

// A signal that fades out after symbol 40 keeps its weight where it is on
// the air and loses it where it is gone; a steady one keeps about its own
// throughout.
TEST_F(SoftDemodulation, TrackedAmplitudeFollowsAFadeAndLeavesASteadySignal) {
    const Payload77 payload = *pack77("CQ K1ABC FN42");
    const std::vector<float> wave = synth_ft8(encode_ft8(payload), 1200.0, 0.6f, 0.5, 12000);
    std::vector<float> steady = noise(200000, 21), faded = steady;
    for (std::size_t i = 0; i < wave.size(); ++i) {
        steady[i] += wave[i];
        if (i < 6000 + 40 * kFt8SymbolSamples) faded[i] += wave[i];
    }
    for (const bool fade : {false, true}) {
        SCOPED_TRACE(fade ? "faded" : "steady");
        const SymbolSpectra spectra = spectra_of(fade ? faded : steady, 6000, 1200.0, rotation, *refs);
        const std::optional<SignalEstimate> e = estimate_signal(spectra);
        ASSERT_TRUE(e.has_value());
        SymbolSpectra tracked;
        track_amplitude(spectra, *e, tracked);
        for (const std::size_t s : {10u, 25u, 55u, 70u}) {
            const double gain = tracked_gain(spectra, tracked, s);
            if (!fade)
                EXPECT_NEAR(gain, 1.0, 0.35) << s;
            else if (s < 40)
                EXPECT_GT(gain, 1.1) << s;
            else
                EXPECT_LT(gain, 0.4) << s;
        }
    }
    // Noise alone has no amplitude to scale by.
    const SymbolSpectra n = spectra_of(noise(200000, 22), 6000, 1200.0, rotation, *refs);
    SignalEstimate none = *estimate_signal(n);
    none.amplitude = 0.0;
    SymbolSpectra same;
    track_amplitude(n, none, same);
    EXPECT_EQ(same.z, n.z);
}

TEST_F(SoftDemodulation, SilenceHasNoEstimateAndEqualPowersPickTheHighestTone) {
    const std::vector<float> silence(200000, 0.0f);
    const SymbolSpectra spectra = spectra_of(silence, 6000, 1000.0, rotation, *refs);
    EXPECT_FALSE(estimate_signal(spectra).has_value());
    for (std::uint8_t t : strongest_tones(spectra)) EXPECT_EQ(t, 7);
    std::array<std::uint8_t, 79> any{};
    EXPECT_EQ(tone_quality(spectra, any), 0.0);
}

TEST_F(SoftDemodulation, NoiseOnlyEstimateGivesZeroBitsAndNoCoherentSet) {
    SymbolSpectra spectra{};
    // Costas tones weaker than the others: S < 0.
    for (std::size_t s = 0; s < 79; ++s)
        for (std::size_t t = 0; t < 8; ++t) spectra.z[s][t] = {1.0, 0.0};
    const std::array<std::uint8_t, 7> costas = {3, 1, 4, 0, 6, 5, 2};
    for (std::size_t b : {0u, 36u, 72u})
        for (std::size_t k = 0; k < 7; ++k) spectra.z[b + k][costas[k]] = {0.5, 0.0};
    const std::optional<SignalEstimate> e = estimate_signal(spectra);
    ASSERT_TRUE(e.has_value());
    EXPECT_LT(e->signal, 0.0);
    EXPECT_EQ(e->amplitude, 0.0);
    for (float v : soft_bits(spectra, e->amplitude, e->sigma2, 1.0f, 0.0)) EXPECT_EQ(v, 0.0f);
}

TEST_F(SoftDemodulation, DriftTrackingChangesNothingWhenTheStepIsConstant) {
    // Every symbol advances the phase by 3.1 rad: the blocks' steps straddle
    // +-pi after wrapping but fit a flat line.
    SymbolSpectra spectra{};
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> mag(0.1, 1.0);
    const std::array<std::uint8_t, 7> costas = {3, 1, 4, 0, 6, 5, 2};
    for (std::size_t s = 0; s < 79; ++s)
        for (std::size_t t = 0; t < 8; ++t)
            spectra.z[s][t] = std::polar(mag(rng), 3.1 * static_cast<double>(s));
    for (std::size_t b : {0u, 36u, 72u})
        for (std::size_t k = 0; k < 7; ++k)
            spectra.z[b + k][costas[k]] = std::polar(5.0, 3.1 * static_cast<double>(b + k));
    const std::optional<SignalEstimate> e = estimate_signal(spectra);
    ASSERT_TRUE(e.has_value());
    const auto with = coherent_soft_bits(spectra, *e, 3, true, 1.0f, 0.0);
    const auto without = coherent_soft_bits(spectra, *e, 3, false, 1.0f, 0.0);
    ASSERT_TRUE(with && without);
    for (std::size_t i = 0; i < 174; ++i) EXPECT_NEAR(with->plain[i], without->plain[i], 1e-4f) << i;
}

struct CandidateDecoding : Fixture {
    CandidateScratch scratch_;

    // The candidate at 1500 Hz and dt 0 (buffer index 36000), default settings.
    std::optional<DecodedCandidate> decode_at_1500(const std::vector<float>& buffer) {
        const DecodeParams params;
        std::optional<SoftEntry> entry;
        return demod_decode(PassContext{buffer, params, rotation}, 36000, 1500.0, 1.0f, false, scratch_, entry);
    }
};

TEST_F(CandidateDecoding, CleanSignalDecodesByBeliefPropagationWithItsFigures) {
    std::vector<float> buffer = noise_with_signal("W9XYZ K1ABC -12", 1500.0, 1.0f, 7);
    const Payload77 payload = *pack77("W9XYZ K1ABC -12");
    DecodeParams params;
    const PassContext ctx{buffer, params, rotation};
    CandidateScratch scratch;
    std::optional<SoftEntry> entry;
    // Symbol 0 at slot sample 6000 = buffer index 36000: dt 0.
    const std::optional<DecodedCandidate> d = demod_decode(ctx, 36000, 1500.0, 12.5f, false, scratch, entry);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->result.message, "W9XYZ K1ABC -12");
    EXPECT_FALSE(d->result.ap.has_value());
    EXPECT_FALSE(d->result.osd);
    EXPECT_DOUBLE_EQ(d->result.dt_s, 0.0);
    EXPECT_EQ(d->result.sync, 12.5f);
    EXPECT_EQ(d->result.matches, 79u);
    EXPECT_EQ(d->result.payload, payload);
    EXPECT_EQ(d->start_sample, 36000);
    EXPECT_TRUE(std::equal(d->tones.begin(), d->tones.end(), encode_ft8(payload).begin()));
    // Amplitude 1 in unit noise: 10 log10(0.5 / (2500 / 6000)) = +0.8 dB.
    EXPECT_NEAR(d->result.snr_db, 1, 2);
    EXPECT_FALSE(entry.has_value());

    // The alignment search finds it from the coarse grid position.
    const std::optional<DecodedCandidate> aligned = decode_candidate(ctx, {75, 480, 12.5f}, 0, true, false, scratch);
    ASSERT_TRUE(aligned.has_value());
    EXPECT_EQ(aligned->result.message, "W9XYZ K1ABC -12");
    EXPECT_NEAR(aligned->freq_hz, 1500.0, 0.5);
    EXPECT_NEAR(static_cast<double>(aligned->start_sample), 36000.0, 60.0);
}

// A loud neighbouring tone over the first Costas block only (symbols 0-6, on
// tone 7, which that block never uses) makes the Costas noise estimate
// hundreds of times too large; the frame itself is clean.
TEST_F(CandidateDecoding, InterferedCostasBlockStillDecodesByBeliefPropagation) {
    std::vector<float> buffer = noise_with_signal("W9XYZ K1ABC -12", 1500.0, 0.5f, 9);
    const Payload77 payload = *pack77("W9XYZ K1ABC -12");
    const double burst_hz = 1500.0 + 7 * 6.25;
    add_tone_over_symbols(buffer, 0, 7, burst_hz, 60.0f);
    const std::optional<DecodedCandidate> d = decode_at_1500(buffer);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->result.payload, payload);
    EXPECT_FALSE(d->result.osd);
    EXPECT_FALSE(d->result.ap.has_value());

    // The data symbols' own estimate is unaffected by the burst.
    const std::optional<SignalEstimate> costas = estimate_signal(scratch_.spectra);
    const std::optional<SignalEstimate> data =
        estimate_from_data(scratch_.spectra, strongest_tones(scratch_.spectra));
    ASSERT_TRUE(costas && data);
    EXPECT_GT(costas->noise, 100.0 * data->noise);
    EXPECT_GT(data->quality, 10.0);
}

// A carrier held on one of the signal's tones through a third of the frame,
// ten times stronger than the signal: every symbol there reads that tone
// with the clamped confidence of the clean ones, and only the set with each
// tone's local background taken out decodes.
TEST_F(CandidateDecoding, CarrierOnOneToneThroughPartOfTheFrameIsDampedByTheWhitenedSet) {
    const Payload77 payload = *pack77("W9XYZ K1ABC -12");
    std::vector<float> buffer = noise_with_signal("W9XYZ K1ABC -12", 1500.0, 3.0f, 10);
    const double carrier_hz = 1500.0 + 5 * 6.25;
    add_tone_over_symbols(buffer, 8, 34, carrier_hz, 30.0f);
    const std::optional<DecodedCandidate> d = decode_at_1500(buffer);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->result.payload, payload);
    EXPECT_FALSE(d->result.osd);
}

// The same carrier held through the whole frame, Costas blocks too: it
// inflates the Costas noise estimate, and only whitening down to the median
// noise damps it enough.
TEST_F(CandidateDecoding, CarrierThroughTheWholeFrameIsDampedToTheMedianNoise) {
    const Payload77 payload = *pack77("W9XYZ K1ABC -12");
    std::vector<float> buffer = noise_with_signal("W9XYZ K1ABC -12", 1500.0, 3.0f, 10);
    add_tone_over_symbols(buffer, 0, kFt8Symbols, 1500.0 + 5 * 6.25, 30.0f);
    const std::optional<DecodedCandidate> d = decode_at_1500(buffer);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->result.payload, payload);

    const std::optional<SignalEstimate> costas = estimate_signal(scratch_.spectra);
    ASSERT_TRUE(costas.has_value());
    const double median = costas_median_noise(scratch_.spectra);
    EXPECT_GT(costas->noise, 20.0 * median);
    const SymbolSpectra clean = spectra_of(noise_with_signal("W9XYZ K1ABC -12", 1500.0, 3.0f, 10), 36000,
                                           1500.0, rotation, *refs);
    EXPECT_NEAR(median, estimate_signal(clean)->noise, 0.3 * median);
}

// Noise a hundred times the floor's power comes and goes through a third of
// the symbols, as a neighbour's bursts or a lossy audio stream leave it: the
// loud symbols read as confidently as the quiet ones, which the inflated
// noise estimate dims, until every symbol is brought to one noise level.
TEST_F(CandidateDecoding, NoiseBurstsThroughAThirdOfTheSymbolsAreLevelledOut) {
    const Payload77 payload = *pack77("W9XYZ K1ABC -12");
    std::vector<float> buffer = noise_with_signal("W9XYZ K1ABC -12", 1500.0, 0.3f, 12);
    std::mt19937 rng(13);
    std::normal_distribution<float> gauss(0.0f, 10.0f);
    for (std::size_t s = 1; s < kFt8Symbols; s += 3)
        for (std::size_t i = s * kFt8SymbolSamples; i < (s + 1) * kFt8SymbolSamples; ++i)
            buffer[36000 + i] += gauss(rng);
    const std::optional<DecodedCandidate> d = decode_at_1500(buffer);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->result.payload, payload);
}

// Near -21 dB the coherent set holds the fewest hard errors even where every
// set violates more checks than ordered statistics' limit on the best one:
// ordered statistics on it decode the frame, and only when decoding deep.
TEST_F(CandidateDecoding, WeakFramePastTheCheckLimitDecodesByOrderedStatisticsOnTheCoherentSet) {
    const Payload77 payload = *pack77("K1ABC W9XYZ EN37");
    const std::vector<float> buffer = noise_with_signal("K1ABC W9XYZ EN37", 1500.0, 0.085f, 18);
    const SymbolSpectra spectra = spectra_of(buffer, 36000, 1500.0, rotation, *refs);
    const std::optional<SignalEstimate> e = estimate_signal(spectra);
    ASSERT_TRUE(e.has_value());
    DecodeParams params;
    const std::optional<CoherentBits> coherent = coherent_soft_bits(spectra, *e, 3, true, 1.0f, 0.0);
    ASSERT_TRUE(coherent.has_value());
    EXPECT_GT(static_cast<std::uint64_t>(ldpc_parity_errors(std::span<const float, 174>(coherent->plain))),
              params.osd_max_unsatisfied);
    const SoftBits plain = soft_bits(spectra, e->amplitude, e->sigma2, 1.0f, 0.0);
    EXPECT_GT(static_cast<std::uint64_t>(ldpc_parity_errors(std::span<const float, 174>(plain))),
              params.osd_max_unsatisfied);
    CandidateScratch scratch;
    std::optional<SoftEntry> entry;
    EXPECT_FALSE(demod_decode(PassContext{buffer, params, rotation}, 36000, 1500.0, 3.0f, false, scratch, entry));
    const std::optional<DecodedCandidate> d =
        demod_decode(PassContext{buffer, params, rotation}, 36000, 1500.0, 3.0f, true, scratch, entry);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->result.payload, payload);
    EXPECT_TRUE(d->result.osd);
    // Below the search-score floor ordered statistics stay off (the guided
    // set's belief propagation may still find it).
    const std::optional<DecodedCandidate> low =
        demod_decode(PassContext{buffer, params, rotation}, 36000, 1500.0, 2.0f, true, scratch, entry);
    EXPECT_FALSE(low && low->result.osd);
}

// Where the noise swings from symbol to symbol and a neighbour's steady tone
// sits on one of the frame's tones, the plain set, which takes the noise as
// one for every symbol and tone, puts that tone's bits among its most
// reliable, and the codewords nearest to it miss the right one; ordered
// statistics on the square-law set, whose noise is each symbol's and each
// tone's own, find it. Frames the other sets miss. Its decodes keep to the
// everyday exchanges: a rover or portable form found only there is left out.
TEST_F(CandidateDecoding, SquareLawSetDecodesUnderSwingingNoiseAndASteadyToneOnTheFrame) {
    struct Case {
        const char* text;
        std::uint32_t seed;
        bool decodes;
    };
    for (const Case c : {Case{"K1ABC W9XYZ EN37", 72, true}, Case{"K1ABC W9XYZ EN37", 77, true},
                         Case{"K1ABC W9XYZ EN37", 80, true}, Case{"K1ABC/P W9XYZ/P R EN37", 77, false},
                         Case{"K1ABC/R W9XYZ EN37", 76, false}}) {
        SCOPED_TRACE(std::string(c.text) + " seed " + std::to_string(c.seed));
        const Payload77 payload = *pack77(c.text);
        const std::vector<float> wave = synth_ft8(encode_ft8(payload), 1500.0, 0.19f, 0.5, 12000);
        std::vector<float> buffer = noise(235000, c.seed);
        for (std::size_t i = 0; i < kFt8Symbols * kFt8SymbolSamples; ++i)
            buffer[36000 + i] *=
                static_cast<float>(1.0 + 1.5 * std::abs(std::sin(0.7 * static_cast<double>(i / kFt8SymbolSamples))));
        for (std::size_t i = 0; i < wave.size(); ++i) buffer[30000 + i] += wave[i];
        add_tone_over_symbols(buffer, 0, kFt8Symbols, 1500.0, 0.2f);
        const DecodeParams params;
        CandidateScratch scratch;
        std::optional<SoftEntry> entry;
        const std::optional<DecodedCandidate> d =
            demod_decode(PassContext{buffer, params, rotation}, 36000, 1500.0, 3.0f, true, scratch, entry);
        if (!c.decodes) {
            EXPECT_FALSE(d.has_value());
            continue;
        }
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->result.payload, payload);
        EXPECT_TRUE(d->result.osd);
    }
}

// Near -22 dB the coherent set can hold more wrong bits among its most
// reliable ones than order two reaches, and belief propagation does not
// converge on it; the posteriors it summed over its iterations hold fewer,
// and ordered statistics on them find the codeword. Only for a candidate
// decoded deep whose search score says that a signal is there.
TEST_F(CandidateDecoding, WeakFrameDecodesByOrderedStatisticsOnTheCoherentPosteriors) {
    const Payload77 payload = *pack77("K1ABC W9XYZ R-19");
    const Codeword174 codeword = encode_codeword(payload);
    const std::vector<float> buffer = noise_with_signal("K1ABC W9XYZ R-19", 1500.0, 0.07f, 96);
    const SymbolSpectra spectra = spectra_of(buffer, 36000, 1500.0, rotation, *refs);
    const std::optional<SignalEstimate> e = estimate_signal(spectra);
    ASSERT_TRUE(e.has_value());
    const std::optional<CoherentBits> coherent = coherent_soft_bits(spectra, *e, 3, true, 1.0f, 0.0);
    ASSERT_TRUE(coherent.has_value());
    const std::span<const float, 174> channel(coherent->plain);
    const auto crc = [](const Codeword174& cw) { return codeword_crc_ok(cw); };
    const std::optional<OsdResult> direct = osd_decode(channel, 2, 3, crc);
    EXPECT_FALSE(direct && direct->codeword == codeword);
    std::array<float, 174> posterior_sum{};
    EXPECT_FALSE(ldpc_decode(channel, 50, 15, posterior_sum.data()));
    const std::optional<OsdResult> from_posteriors = osd_decode(posterior_sum, 2, 3, crc);
    ASSERT_TRUE(from_posteriors.has_value());
    EXPECT_EQ(from_posteriors->codeword, codeword);

    const DecodeParams params;
    const PassContext ctx{buffer, params, rotation};
    CandidateScratch scratch;
    std::optional<SoftEntry> entry;
    const std::optional<DecodedCandidate> d = demod_decode(ctx, 36000, 1500.0, 3.0f, true, scratch, entry);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->result.payload, payload);
    EXPECT_TRUE(d->result.osd);
    EXPECT_LT(d->result.osd_distance, 0.065f);
    EXPECT_FALSE(demod_decode(ctx, 36000, 1500.0, 3.0f, false, scratch, entry));
    const std::optional<DecodedCandidate> low =
        demod_decode(ctx, 36000, 1500.0, params.osd_min_sync - 0.01f, true, scratch, entry);
    EXPECT_FALSE(low && low->result.osd);
}

// A station that began sending 7.5 s late: only its last 32 symbols are on
// the air, too few bits for any decoding of its own, but with the first
// call assumed to be "CQ" they are enough.
TEST_F(CandidateDecoding, LateStartedCqDecodesWithTheCqHypothesis) {
    const Payload77 payload = *pack77("CQ SV2BRA KN10");
    std::vector<float> buffer = noise(235000, 11);
    const std::vector<float> wave = synth_ft8(encode_ft8(payload), 1264.0, 2.0f, 0.5, 12000);
    // The wave holds 0.5 s of silence before its first symbol.
    for (std::size_t i = 6000 + 47 * kFt8SymbolSamples; i < wave.size(); ++i) buffer[30000 + i] += wave[i];
    const SymbolSpectra spectra = spectra_of(buffer, 36000, 1264.0, rotation, *refs);
    const std::optional<SignalEstimate> e = estimate_signal(spectra);
    ASSERT_TRUE(e.has_value());
    const std::optional<SymbolSpan> span = partial_frame_span(spectra, e->noise);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->first, 47u);
    EXPECT_EQ(span->last, 78u);

    DecodeParams params;
    CandidateScratch scratch;
    std::optional<SoftEntry> entry;
    EXPECT_FALSE(
        demod_decode(PassContext{buffer, params, rotation}, 36000, 1264.0, 5.0f, true, scratch, entry));
    const std::vector<ApHypothesis> hypotheses = build_ap_hypotheses(CallHashes{}, std::nullopt, 100, 300);
    const std::optional<DecodedCandidate> d = demod_decode(PassContext{buffer, params, rotation, &hypotheses},
                                                           36000, 1264.0, 5.0f, true, scratch, entry);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->result.payload, payload);
    EXPECT_EQ(d->result.ap, "CQ ?");
}

// Noise alone and a whole frame are not taken for frames sent in part.
TEST_F(SoftDemodulation, OnlyAFrameSentInPartHasAPartialSpan) {
    const std::vector<float> n = noise(235000, 12);
    const SymbolSpectra noise_spectra = spectra_of(n, 36000, 1264.0, rotation, *refs);
    ASSERT_TRUE(estimate_signal(noise_spectra).has_value());
    EXPECT_FALSE(partial_frame_span(noise_spectra, estimate_signal(noise_spectra)->noise));
    const std::vector<float> whole = noise_with_signal("CQ SV2BRA KN10", 1264.0, 2.0f, 12);
    const SymbolSpectra whole_spectra = spectra_of(whole, 36000, 1264.0, rotation, *refs);
    EXPECT_FALSE(partial_frame_span(whole_spectra, estimate_signal(whole_spectra)->noise));
}

TEST_F(CandidateDecoding, SilenceAndNoiseDoNotDecode) {
    const std::vector<float> silence(235000, 0.0f);
    DecodeParams params;
    CandidateScratch scratch;
    std::optional<SoftEntry> entry;
    EXPECT_FALSE(
        demod_decode(PassContext{silence, params, rotation}, 36000, 1000.0, 1.0f, true, scratch, entry));
    const std::vector<float> n = noise(235000, 8);
    EXPECT_FALSE(decode_candidate(PassContext{n, params, rotation}, {75, 320, 1.0f}, 0, true, false, scratch));
}

// A frame whose start lies before the slot's audio: with only its first
// Costas block unheard a weak one still decodes by ordered statistics; once
// data symbols are unheard too, their bits are free for the search to set
// and only the CRC checks them, so it is left to belief propagation, which
// still decodes a slightly stronger one.
TEST_F(CandidateDecoding, OrderedStatisticsNeedEveryDataSymbolHeard) {
    struct Case {
        float amplitude;
        std::uint32_t seed;
        std::size_t unheard_symbols;
        const char* expected;  // "osd", "bp" or "none"
    };
    const DecodeParams params;
    for (const Case& c : {Case{0.07f, 2, 7, "osd"}, Case{0.07f, 2, 9, "none"}, Case{0.08f, 1, 9, "bp"}}) {
        SCOPED_TRACE(c.unheard_symbols);
        std::vector<float> buffer = padded_slot(c.seed);
        const std::size_t start = 30000 - c.unheard_symbols * kFt8SymbolSamples;
        add_symbols_heard(buffer, "K1ABC W9XYZ EN37", 1500.0, c.amplitude, start, 0, 79);
        CandidateScratch scratch;
        std::optional<SoftEntry> entry;
        const std::optional<DecodedCandidate> d =
            demod_decode(PassContext{buffer, params, rotation}, static_cast<std::int64_t>(start), 1500.0,
                         3.0f, true, scratch, entry);
        EXPECT_EQ(d ? (d->result.osd ? "osd" : "bp") : "none", std::string(c.expected));
        if (d) EXPECT_EQ(d->result.message, "K1ABC W9XYZ EN37");
    }
}

// A free text at -21 dB that belief propagation misses and the ordered-
// statistics search finds: only from a candidate whose search score says
// that a signal is there, since on noise the search finds such texts too.
TEST_F(CandidateDecoding, OrderedStatisticsNeedsTheMinimumSearchScore) {
    std::vector<float> buffer = noise_with_signal("TNX BOB 73 GL", 1500.0, 0.0814f, 5);
    DecodeParams params;
    const PassContext ctx{buffer, params, rotation};
    CandidateScratch scratch;
    std::optional<SoftEntry> entry;
    const std::optional<DecodedCandidate> d =
        demod_decode(ctx, 36000, 1500.0, params.osd_min_sync, true, scratch, entry);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->result.osd);
    EXPECT_EQ(d->result.message, "TNX BOB 73 GL");
    const std::optional<DecodedCandidate> low =
        demod_decode(ctx, 36000, 1500.0, params.osd_min_sync - 0.01f, true, scratch, entry);
    EXPECT_FALSE(low && low->result.osd);
    params.osd_min_sync = 0.0f;
    EXPECT_TRUE(demod_decode(ctx, 36000, 1500.0, 1.0f, true, scratch, entry));
}

}  // namespace
}  // namespace qv
