#pragma once
// Two sessions set up as a link by hand, and what a burst looks like after a perfect channel.
#include <gtest/gtest.h>

#include <vector>

#include "wyr/link/exchange.hpp"
#include "wyr/link/session.hpp"

namespace wyr::link::fixture {

template <typename T>
std::vector<T> events_of(const LinkOutputs& outputs) {
    std::vector<T> found;
    for (const auto& o : outputs) {
        if (const auto* e = std::get_if<LinkEvent>(&o)) {
            if (const auto* t = std::get_if<T>(e)) found.push_back(*t);
        }
    }
    return found;
}

inline std::vector<BurstOut> bursts_of(const LinkOutputs& outputs) {
    std::vector<BurstOut> found;
    for (const auto& o : outputs) {
        if (const auto* b = std::get_if<BurstOut>(&o)) found.push_back(*b);
    }
    return found;
}

inline std::vector<BeaconMsg> beacons_of(const LinkOutputs& outputs) {
    std::vector<BeaconMsg> found;
    for (const auto& o : outputs) {
        if (const auto* b = std::get_if<BeaconMsg>(&o)) found.push_back(*b);
    }
    return found;
}

// Every codeword good: one flag per 70 bytes is enough for the session, which only asks
// whether all are good.
inline BurstRx heard_perfectly(const BurstOut& burst, double snr = 20.0) {
    BurstRx rx;
    rx.payload = burst.payload;
    rx.header = burst.header;
    rx.header.payload_len = static_cast<std::uint16_t>(burst.payload.size());
    if (!burst.payload.empty()) rx.codeword_ok.assign((burst.payload.size() + 69) / 70, true);
    rx.snr_db = snr;
    return rx;
}

// What arrived is the start of what was sent, in order, each once.
template <typename T>
void expect_prefix(const std::vector<T>& got, const std::vector<T>& sent, const char* what) {
    ASSERT_LE(got.size(), sent.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], sent[i]) << what << " " << i;
}

struct LinkedPair {
    LinkSession master = new_link_session(new_link_config("K1ABC", "FN42"));
    LinkSession slave = new_link_session(new_link_config("W9XYZ", "EN37"));
    LinkOutputs first_burst;  // what the master sent on hearing the Answer
};

// K1ABC calls W9XYZ, W9XYZ answers, K1ABC builds its first burst.
inline LinkedPair linked_pair(std::uint64_t now_ms = 100000, double snr = 20.0) {
    LinkedPair pair;
    link_start_call(pair.master, "W9XYZ");
    const auto call = beacons_of(link_on_slot(pair.master, false)).at(0);
    link_on_beacon(pair.slave, call, snr, false, now_ms);
    const auto answer = beacons_of(link_on_slot(pair.slave, true)).at(0);
    pair.first_burst = link_on_beacon(pair.master, answer, snr, true, now_ms + 15000);
    return pair;
}

}  // namespace wyr::link::fixture
