#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "message_test_support.hpp"
#include "qv/message.hpp"

namespace qv {
namespace {

using testing::bits_of;
using testing::payload_of;

Payload77 random_payload(std::mt19937_64& rng) {
    Payload77 p{};
    for (auto& b : p) b = static_cast<std::uint8_t>(rng());
    p[9] &= 0xF8;
    return p;
}

// Under a sanitizer the plain run's payloads take half a minute: a tenth of them still takes
// every message type through its unpacking and packing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRandomPayloads = 20000;
#else
constexpr int kRandomPayloads = 200000;
#endif

// Whatever a receiver shows and the operator sends again can be read at the far
// end. (Free text goes out as the type it looks like, and random call fields
// may hold spaces no sender puts there, so the text itself may change.)
TEST(UnpackOfRandomPayloads, ShownTextsRetransmitReadably) {
    std::mt19937_64 rng(77);
    CallHashes hashes;  // long-lived like the receive engine's
    int texts = 0, repacked = 0;
    for (int i = 0; i < kRandomPayloads; ++i) {
        const Payload77 p = random_payload(rng);
        const auto text = unpack77(p, hashes);
        if (!text) continue;
        ++texts;
        const auto again = pack77(*text);
        if (!again) continue;
        ++repacked;
        CallHashes far_end;
        ASSERT_TRUE(unpack77(*again, far_end)) << *text << "\n" << bits_of(p);
    }
    // Most random payloads are invalid; enough must remain to mean something.
    EXPECT_GT(texts, kRandomPayloads / 4);
    EXPECT_GT(repacked, kRandomPayloads / 10);
}

// What the transmitter sends is readable, and the text read, sent again, reads
// the same: operators' texts, made from the words they use.
TEST(PackOfRandomTexts, SentTextsReadBackStably) {
    std::mt19937_64 rng(1114);
    const std::vector<std::string> vocabulary = {
        "CQ",       "DE",      "QRZ",        "R",     "RRR",    "RR73",    "73",      "TU;",
        "RR73;",    "DX",      "TEST",       "145",   "K1ABC",  "W9XYZ/P", "G4ABC/R", "PJ4/K1ABC",
        "YW18FIFA", "<W9XYZ>", "<KH1/KH7Z>", "3D2AG", "FN42",   "R FN42",  "-10",     "+05",
        "R-07",     "-35",     "+50",        "579",   "589",    "MA",      "WI",      "X01",
        "0013",     "6A",      "17B",        "EMA",   "570001", "522047",  "JO22AB",  "IO91AA",
        "HELLO",    "TNX",     "GL",         "5W",    "AB",     "A",       "Q1",      "1234567890123",
        "?",        "+",       "-",          "/",     "73GL",   "K1ABC/X"};
    CallHashes table;
    for (const char* call : {"K1ABC", "W9XYZ", "G4ABC", "PJ4/K1ABC", "YW18FIFA", "KH1/KH7Z", "3D2AG"})
        table.remember(call);
    int sent = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        for (int w = 0, n = 1 + static_cast<int>(rng() % 5); w < n; ++w)
            text += vocabulary[rng() % vocabulary.size()] + " ";
        const auto packed = pack77(text);
        if (!packed) continue;
        ++sent;
        const auto shown = unpack77(*packed, table);
        ASSERT_TRUE(shown) << text;
        if (shown->find("<...>") != std::string::npos) continue;  // a hash of a call nobody heard
        const auto again = pack77(*shown);
        ASSERT_TRUE(again) << text << "-> " << *shown;
        EXPECT_EQ(unpack77(*again, table), *shown) << text;
    }
    EXPECT_GT(sent, 20000);
}

// Payloads of the types whose every field value reads as its own text: the call
// fields hold calls a receiver can name (standard calls, tokens, CQ forms and
// hashes of heard calls), every other field is random over its whole width.
// Left out: free text (trimmed, and a text may read as another type), telemetry
// (never sent) and nonstandard-call messages (CQ ignores the hash bits, a
// standard full call goes out as a standard message).
class OneToOnePayloads : public ::testing::Test {
protected:
    OneToOnePayloads() {
        const char* compound[] = {"PJ4/K1ABC", "KH1/KH7Z",    "YW18FIFA",
                                  "G4ABC/P",   "VK9/W9XYZ/P", "3DA0/ZS6ABC"};
        for (const char* call : compound) heard_.push_back(call);
        const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (int i = 0; i < 60; ++i) {
            std::string call;
            call += letters[rng_() % 26];
            if (rng_() % 2) call += letters[rng_() % 26];
            call += static_cast<char>('0' + rng_() % 10);
            for (int k = 0, n = 1 + static_cast<int>(rng_() % 3); k < n; ++k) call += letters[rng_() % 26];
            standard_.push_back(*pack_call28(call));
            heard_.push_back(call);
        }
        for (const auto& call : heard_) hashes_.remember(call);
    }

    std::uint64_t bits(int width) { return rng_() & ((1ull << width) - 1); }
    std::uint64_t pick(const std::vector<std::uint64_t>& v) { return v[rng_() % v.size()]; }
    std::uint32_t heard_hash22() { return hash22(*call_number38(heard_[rng_() % heard_.size()])); }
    // A call that pack_call28 can carry: a standard call or a heard call's hash.
    std::uint64_t contest_call() { return rng_() % 4 ? pick(standard_) : 2063592 + heard_hash22(); }

    void expect_packs_back(const Payload77& p) {
        const auto text = unpack77(p, hashes_);
        if (!text) return;  // a field code outside its range
        ++checked_;
        const auto again = pack77(*text);
        ASSERT_TRUE(again) << *text << ": " << again.error().text();
        ASSERT_EQ(bits_of(*again), bits_of(p)) << *text;
    }

    std::mt19937_64 rng_{1113};
    std::vector<std::string> heard_;
    std::vector<std::uint64_t> standard_;
    CallHashes hashes_;
    int checked_ = 0;
};

TEST_F(OneToOnePayloads, ContestTypesPackBack) {
    for (int i = 0; i < 20000; ++i) {
        expect_packs_back(payload_of({{contest_call(), 28},
                                      {contest_call(), 28},
                                      {heard_hash22() >> 12, 10},
                                      {bits(5), 5},
                                      {1, 3},
                                      {0, 3}}));
        expect_packs_back(payload_of({{contest_call(), 28},
                                      {contest_call(), 28},
                                      {bits(1), 1},
                                      {bits(4), 4},
                                      {bits(3), 3},
                                      {bits(7), 7},
                                      {3 + bits(1), 3},
                                      {0, 3}}));
        expect_packs_back(payload_of({{bits(1), 1},
                                      {contest_call(), 28},
                                      {contest_call(), 28},
                                      {bits(1), 1},
                                      {bits(3), 3},
                                      {bits(13), 13},
                                      {3, 3}}));
        expect_packs_back(payload_of({{heard_hash22() >> 10, 12},
                                      {heard_hash22(), 22},
                                      {bits(1), 1},
                                      {bits(3), 3},
                                      {bits(11), 11},
                                      {bits(25), 25},
                                      {5, 3}}));
    }
    EXPECT_GT(checked_, 50000);
}

// Standard messages, leaving out the codes that read like another: the R flag
// beside no report or grid, i3 = 2 without a flagged call, the token code of
// "RR73" (a locator too), and report codes above the one for -31.
TEST_F(OneToOnePayloads, StandardMessagesPackBack) {
    const std::vector<std::uint64_t> first_tokens = {
        0, 1, 2, 3, 3 + 145, 1002, 1003 + 4, 1003 + 4 * 27 + 24, 532443};
    const std::vector<std::uint64_t> second_tokens = {0, 1};
    for (int i = 0; i < 50000; ++i) {
        const auto kind1 = rng_() % 3;
        const auto kind2 = rng_() % 3;
        const std::uint64_t c1 = kind1 == 0   ? pick(first_tokens)
                                 : kind1 == 1 ? 2063592 + heard_hash22()
                                              : pick(standard_);
        const std::uint64_t c2 = kind2 == 0   ? pick(second_tokens)
                                 : kind2 == 1 ? 2063592 + heard_hash22()
                                              : pick(standard_);
        const bool f1 = kind1 == 2 && rng_() % 2;
        const bool f2 = kind2 == 2 && rng_() % 2;
        const unsigned i3 = (f1 || f2) && rng_() % 2 ? 2 : 1;
        const auto third = bits(15);
        const bool r = rng_() % 2 && (third < 32400 || third > 32404);
        if (third == 32400 || third == 32403 || third > 32505) continue;
        expect_packs_back(payload_of({{c1, 28}, {f1, 1}, {c2, 28}, {f2, 1}, {r, 1}, {third, 15}, {i3, 3}}));
    }
    EXPECT_GT(checked_, 40000);
}

}  // namespace
}  // namespace qv
