// The whole phone link against the relay fake and the libsodium phone: a token starts the link,
// the phone pairs, arms, heartbeats and calls; when its heartbeats stop the next tick stops the
// transmitter and tells the phone.
#include "phone_test_support.hpp"

#include "fake_phone.hpp"
#include "relay_fake.hpp"
#include "test_certificates.hpp"

namespace wyr::phone {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using remote::LinkState;
using remote::LinkStateKind;
using remote::testing::FakePhone;
using remote::testing::RelayFake;

constexpr const char* kToken = "relay-token-1";

TEST(PhoneRelay, ArmHeartbeatAndCallPassThenSilenceStopsTheTransmitterOnTheNextTick) {
    wyr::testing::TrustedCa trust;
    RelayFake relay{trust.ca.leaf({"127.0.0.1"})};
    relay.set_script({.token = kToken, .peer_online = true});
    testing::Harness h;
    h.credentials.entries[std::string(kDecoderSecretEntry)] = "dsec-linked-4242";
    h.folder.write(json{{"device_id", "dec-1"}, {"relay_url", relay.url()}}.dump());
    // The account side's refresh, as far as the link goes: a token, and the link started.
    h.refresh = [](WyrApp& app) {
        app.locked([&](WyrAppRecord& r) {
            app.start_remote_link(r, kToken);
            (void)r.service.set_link_state(LinkState{LinkStateKind::active, {}});
        });
    };
    h.configure(true, true, 300, "k1abc");
    ASSERT_TRUE(h.events.wait_for("wyrapp-state", [](const json& s) { return s["state"] == "connected"; }));

    const auto pairing = h.call("wyrapp_pair_start");
    ASSERT_TRUE(pairing.ok()) << pairing.error().text;
    const json offer = json::parse(pairing.value()["qr"].get<std::string>());
    EXPECT_EQ(offer["callsign"], "K1ABC");
    EXPECT_EQ(offer["pubkey"].get<std::string>().size(), 44u);
    EXPECT_EQ(pairing.value()["expires_secs"], 600);
    FakePhone phone("app-1");
    phone.scan(pairing.value()["qr"]);
    relay.from_phone(phone.pair_request(1, "Pixel"));
    ASSERT_TRUE(relay.wait_to_phone(1));
    ASSERT_EQ(phone.open_pair_reply(relay.to_phone().back()).value()["ok"], true);
    phone.use_session_keys();
    ASSERT_TRUE(h.events.wait_for("wyrapp-log", [](const json& t) { return t == "Remote - Paired Pixel"; }));
    EXPECT_EQ(h.file_json()["paired"][0]["app_device_id"], "app-1");

    ASSERT_TRUE(h.call("wyrapp_publish",
                       {{"json", R"({"type":"status","band":"20m","freq_hz":14074000,"mode":"ft8","rig_connected":true,)"
                                 R"("tx_enabled":true,"transmitting":false,"tx_armed_remote":false,"decoder_version":"1.3.10"})"}})
                    .ok());
    relay.from_phone(phone.command(2, R"({"type":"arm_tx","cmd_id":1,"timeout_secs":120})"));
    ASSERT_TRUE(h.events.wait_for("wyrapp-state", [](const json& s) { return s["armed"] == true; }));
    h.advance(5s);
    relay.from_phone(phone.command(3, R"({"type":"heartbeat","ts":1})"));
    relay.from_phone(phone.command(
        4, R"({"type":"call","cmd_id":2,"target_call":"W1AW","decode_id":7,"slot":"even","audio_hz":1500})"));
    ASSERT_TRUE(h.events.wait_for("wyrapp-cmd", [](const json& c) { return c["type"] == "call"; }));
    EXPECT_EQ(h.events.named("wyrapp-cmd")[0].payload["target_call"], "W1AW");
    h.app->tick_pass();
    EXPECT_EQ(h.halts, 0);  // the heartbeat five seconds in keeps it

    const std::size_t sent = relay.to_phone().size();
    h.advance(6s + 1ms);
    h.app->tick_pass();
    EXPECT_EQ(h.halts, 1);
    ASSERT_TRUE(h.events.wait_for("wyrapp-halt", [](const json& r) { return r == "heartbeat_lost"; }, 1ms));
    // The phone hears of it, sealed for it; this second pass also re-sends the status, which
    // carries the guard's word after the disarm.
    bool told = false;
    std::optional<json> status;
    for (std::size_t next = sent; !(told && status) && relay.wait_to_phone(next + 1); ++next) {
        const auto text = phone.open(relay.to_phone()[next]);
        ASSERT_TRUE(text);
        const json message = json::parse(*text);
        if (message["type"] == "status") status = message;
        if (message["type"] != "tx_state" || message["state"] != "halted") continue;
        EXPECT_EQ(message["reason"], "heartbeat_lost");
        told = true;
    }
    EXPECT_TRUE(told);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["tx_armed_remote"], false);
    EXPECT_EQ((*status)["rig_connected"], true);
    // No secret of the link reaches an event.
    for (const auto& event : h.events.all()) {
        const std::string text = event.payload.dump();
        EXPECT_EQ(text.find("dsec-linked-4242"), std::string::npos);
        EXPECT_EQ(text.find(kToken), std::string::npos);
    }
}

}  // namespace
}  // namespace wyr::phone
