/*
 * Compares the transmit and rig status reports as dumped text instead of parsed objects, so the
 * order of the keys and the way numbers are written are checked along with the values.
 */
#include "tx_report.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "rig_json.hpp"

namespace wyr::transmit {
namespace {

TEST(TxStateJson, HasItsFiveKeysInOrderAndNullForANonFiniteFrequency) {
    EXPECT_EQ(
        tx_state_json("waiting", "CQ K1ABC FN42", 1500.0, 1700000000000, "").dump(),
        R"({"state":"waiting","message":"CQ K1ABC FN42","freq_hz":1500.0,"slot_ms":1700000000000,"detail":""})");
    // JSON has no infinity, so the frequency becomes null while its key stays in place.
    EXPECT_EQ(
        tx_state_json("error", "", std::numeric_limits<double>::infinity(), 0, "no audio output device")
            .dump(),
        R"({"state":"error","message":"","freq_hz":null,"slot_ms":0,"detail":"no audio output device"})");
}

// Connected and online are separate flags: here the connection stands while the radio is not
// online, and the last known frequency and mode are still reported.
TEST(RigStatusJson, HasItsSevenKeysInOrder) {
    EXPECT_EQ(rig_status_json({true, false, 7074000, "USB", true, "rigctld 127.0.0.1:4532", "late"}).dump(),
              R"({"connected":true,"online":false,"freq_hz":7074000,"mode":"USB","tx":true,)"
              R"("name":"rigctld 127.0.0.1:4532","detail":"late"})");
}

}  // namespace
}  // namespace wyr::transmit
