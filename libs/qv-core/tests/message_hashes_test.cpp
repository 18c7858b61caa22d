/*
 * Checks CallHashes, which maps 22-, 12- and 10-bit hashes back to the calls heard and lists
 * recent calls and call pairs. Generated calls and a collision search supply much of the input, so
 * no test relies on a hand-picked hash value. Most tests fill a table directly through remember or
 * remember_pair, while the traffic test goes through pack77 and unpack77 as a receiver would. Each
 * test builds its own tables, so nothing carries over to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "qv/message.hpp"

namespace qv {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Calls = std::vector<std::string>;

// The call must be one that call_number38 accepts, since the result is dereferenced unchecked. The
// shorter hashes are the top bits of this one: `>> 10` leaves 12 bits and `>> 12` leaves 10.
std::uint32_t h22(const std::string& call) {
    return hash22(*call_number38(call));
}

// Deterministic standard calls "A0AAA", "A0AAB", ...
std::string nth_call(unsigned n) {
    // The last three letters count in base 26 from the right, then come the digit and the first
    // letter: n = 27 gives "A0ABB". Calls repeat after 26 * 10 * 26^3 = 4569760 values.
    std::string call = "A0AAA";
    for (int pos = 4; pos >= 2; --pos, n /= 26)
        call[static_cast<std::size_t>(pos)] = static_cast<char>('A' + n % 26);
    call[1] = static_cast<char>('0' + n % 10);
    call[0] = static_cast<char>('A' + (n / 10) % 26);
    return call;
}

// Two different calls whose hash22 agree once `shift` low bits are dropped,
// found by search so the test needs no hand-made collision.
std::pair<std::string, std::string> colliding_calls(int shift, bool same_hash22) {
    // Holds the first call found for each key. The search has no limit of its own, so the pair
    // asked for must exist: shift 0 with same_hash22 false would never match, because equal keys
    // are then equal hashes.
    std::unordered_map<std::uint32_t, std::string> seen;
    for (unsigned n = 0;; ++n) {
        const std::string call = nth_call(n);
        const auto key = h22(call) >> shift;
        const auto it = seen.find(key);
        if (it != seen.end() && it->second != call && (h22(it->second) == h22(call)) == same_hash22)
            return {it->second, call};
        seen.emplace(key, call);
    }
}

TEST(CallHashes, NewTableKnowsNothing) {
    const CallHashes hashes;
    EXPECT_EQ(hashes.lookup22(h22("K1ABC")), std::nullopt);
    EXPECT_EQ(hashes.lookup12(h22("K1ABC") >> 10), std::nullopt);
    EXPECT_EQ(hashes.lookup10(h22("K1ABC") >> 12), std::nullopt);
    EXPECT_TRUE(hashes.recent_calls(10).empty());
    EXPECT_TRUE(hashes.recent_pairs(10).empty());
    EXPECT_EQ(hashes.size(), 0u);
}

TEST(CallHashes, RememberNormalisesAndIgnoresNonCalls) {
    CallHashes hashes;
    for (const char* ignored : {"", "  ", "AB", " a ", "<K1ABC>", "<...>"}) hashes.remember(ignored);
    EXPECT_EQ(hashes.arrival_count(), 0u);

    hashes.remember("  pj4/k1abc\t");
    EXPECT_EQ(hashes.lookup22(h22("PJ4/K1ABC")), "PJ4/K1ABC");
    EXPECT_EQ(hashes.lookup12(h22("PJ4/K1ABC") >> 10), "PJ4/K1ABC");
    EXPECT_EQ(hashes.lookup10(h22("PJ4/K1ABC") >> 12), "PJ4/K1ABC");

    // Twelve characters: heard, but no hash can name it.
    hashes.remember("VERYLONGCALL");
    EXPECT_EQ(hashes.arrival_count(), 2u);
    EXPECT_EQ(hashes.size(), 1u);
}

TEST(CallHashes, SameHash22KeepsTheLaterCall) {
    const auto [a, b] = colliding_calls(0, true);
    CallHashes hashes;
    hashes.remember(a);
    hashes.remember(b);
    EXPECT_EQ(hashes.lookup22(h22(a)), b);
    EXPECT_EQ(hashes.lookup12(h22(a) >> 10), b);
    EXPECT_EQ(hashes.recent_calls(5), (Calls{b, a}));  // both keep their arrival
}

TEST(CallHashes, SameHash12DifferentHash22) {
    const auto [a, b] = colliding_calls(10, false);
    CallHashes hashes;
    hashes.remember(a);
    hashes.remember(b);
    // Both 22-bit entries survive, but the two calls share one 12-bit slot, which the later call
    // takes over.
    EXPECT_EQ(hashes.lookup22(h22(a)), a);
    EXPECT_EQ(hashes.lookup22(h22(b)), b);
    EXPECT_EQ(hashes.lookup12(h22(a) >> 10), b);
}

TEST(CallHashes, RecentCallsByArrivalOnlyThosePack28Accepts) {
    CallHashes hashes;
    for (const char* call : {"K1ABC", "PJ4/K1ABC", "W9XYZ", "G4ABC/P", "K1ABC"}) hashes.remember(call);
    // K1ABC was heard twice and is listed once, at its latest arrival.
    EXPECT_EQ(hashes.recent_calls(10), (Calls{"K1ABC", "G4ABC/P", "W9XYZ"}));
    EXPECT_EQ(hashes.recent_calls(2), (Calls{"K1ABC", "G4ABC/P"}));
    EXPECT_TRUE(hashes.recent_calls(0).empty());
}

TEST(CallHashes, PairsMoveToTheEndAndStayBounded) {
    CallHashes hashes;
    hashes.remember_pair("K1ABC", "W9XYZ");
    hashes.remember_pair("W9XYZ", "K1ABC");  // the other order is another pair
    hashes.remember_pair("K1ABC", "W9XYZ");
    EXPECT_EQ(hashes.recent_pairs(10), (Pairs{{"K1ABC", "W9XYZ"}, {"W9XYZ", "K1ABC"}}));
    hashes.remember_pair(" k1abc", "W9XYZ");  // stored as given
    EXPECT_EQ(hashes.recent_pairs(1), (Pairs{{" k1abc", "W9XYZ"}}));

    CallHashes full;
    // The inclusive bound adds one pair more than the list holds, which must push out the oldest.
    for (unsigned i = 0; i <= CallHashes::kMaxPairs; ++i) full.remember_pair(nth_call(i), "W9XYZ");
    const auto pairs = full.recent_pairs(1000);
    ASSERT_EQ(pairs.size(), CallHashes::kMaxPairs);
    EXPECT_EQ(pairs.front().first, nth_call(CallHashes::kMaxPairs));
    EXPECT_EQ(pairs.back().first, nth_call(1));  // the first pair was dropped
}

// A long session keeps hearing mostly the same stations: the table grows with
// the distinct calls only, and the pair list stays at its bound.
TEST(CallHashes, RepeatedTrafficDoesNotGrowTheTable) {
    CallHashes hashes;
    std::size_t after_first_hour = 0;
    for (unsigned slot = 0; slot < 2000; ++slot) {
        for (unsigned k = 0; k < 30; ++k) {
            const Payload77 p =
                *pack77(nth_call((slot * 7 + k) % 300) + " " + nth_call((slot + k * 13) % 300) + " -10");
            ASSERT_TRUE(unpack77(p, hashes));
        }
        // 240 slots of 15 seconds make an hour. By slot 39 the first call of the messages has run
        // through all 300 indices, so no new call can turn up afterwards.
        if (slot == 240) after_first_hour = hashes.size();
    }
    EXPECT_LE(hashes.size(), 300u + CallHashes::kMaxPairs);
    EXPECT_EQ(hashes.size(), after_first_hour);
}

TEST(CallHashes, MovedTableStillResolves) {
    CallHashes hashes;
    hashes.remember("PJ4/K1ABC");
    CallHashes moved = std::move(hashes);
    EXPECT_EQ(moved.lookup22(h22("PJ4/K1ABC")), "PJ4/K1ABC");
    CallHashes assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.lookup12(h22("PJ4/K1ABC") >> 10), "PJ4/K1ABC");
}

}  // namespace
}  // namespace qv
