// The wyrapp_* commands on the record: configuring, publishing, the local halt, unpairing and
// forgetting the account, and their refusals.
#include "phone_test_support.hpp"

namespace wyr::phone {
namespace {

using nlohmann::json;
using remote::LinkState;
using remote::LinkStateKind;
using testing::Harness;

// Two fields contradict what the tests set up behind the page: rig_connected is false and
// tx_armed_remote is true. A status that passed through unchanged would therefore be noticed.
const char* kStatus =
    R"({"type":"status","band":"20m","freq_hz":14074000,"mode":"ft8","rig_connected":false,"tx_enabled":true,)"
    R"("transmitting":false,"tx_armed_remote":true,"decoder_version":"1.3.10"})";

TEST(PhoneCommands, ConfigureClampsTheArmingLimitAndTidiesTheCallsign) {
    // Pairs of given and stored seconds: values are held between 30 and 3600. 29 is raised to 30,
    // and 65535, the largest 16-bit value, comes down to 3600.
    const std::vector<std::pair<int, int>> limits = {{0, 30}, {29, 30}, {300, 300}, {3600, 3600}, {65535, 3600}};
    for (const auto& [given, stored] : limits) {
        Harness h;
        // The spaces and the tab around the callsign go and the letters become capitals, while the
        // slash inside stays.
        const json snapshot = h.configure(true, false, given, "  k1abc/p \t");
        EXPECT_EQ(snapshot["max_arm_secs"], stored) << given;
        EXPECT_EQ(h.app->locked([](WyrAppRecord& r) { return r.callsign; }), "K1ABC/P");
        EXPECT_EQ(h.events.named("wyrapp-state").size(), 1u);
    }
}

TEST(PhoneCommands, ArgumentsOutsideTheirTypesAreRefusedBeforeAnythingHappens) {
    Harness h;
    // 65536 is one past the 16-bit range that the clamping test still accepts at its top. Command
    // ids have to be whole and not negative, and the published status has to be a string.
    const std::vector<std::pair<std::string, json>> refused = {
        {"wyrapp_configure", {{"enabled", true}, {"allowTx", false}, {"maxArmSecs", 65536}, {"callsign", "K1ABC"}}},
        {"wyrapp_configure", {{"enabled", true}, {"allowTx", false}, {"maxArmSecs", -1}, {"callsign", "K1ABC"}}},
        {"wyrapp_ack", {{"cmdId", -1}, {"ok", true}}},
        {"wyrapp_ack", {{"cmdId", 1.5}, {"ok", true}}},
        {"wyrapp_publish", {{"json", 5}}},
    };
    for (const auto& [name, args] : refused) {
        // A wrong type is thrown by the argument reading, not returned as an error, so nothing of
        // the command itself has run.
        EXPECT_THROW((void)h.call(name, args), std::exception) << name << " " << args;
    }
    EXPECT_TRUE(h.events.all().empty());
    EXPECT_TRUE(h.call("wyrapp_ack", {{"cmdId", 7}, {"ok", true}}).ok());  // error left out
}

TEST(PhoneCommands, SwitchingOnTellsALinkedDecoderToFetchATokenAndAnUnlinkedOneToPair) {
    Harness h;
    json snapshot = h.configure(true, true);
    EXPECT_EQ(snapshot["state"], "not_paired");
    EXPECT_EQ(snapshot["detail"], "Not paired with an account. Press Pair a phone.");

    Harness linked;
    // The secret comes from the credential store, the device id and relay address from the file.
    // Both have to be in place before configure reads them.
    linked.credentials.entries[std::string(kDecoderSecretEntry)] = "dsec-linked-1";
    linked.folder.write(R"({"device_id":"dec-1","relay_url":"wss://127.0.0.1:9/ws"})");
    snapshot = linked.configure(true, true);
    // The snapshot is taken while the token is still to come, so a linked decoder shows as
    // connecting rather than not_paired.
    EXPECT_EQ(snapshot["state"], "connecting");
    linked.phone.reset();  // waits for the refresh task
    EXPECT_EQ(linked.refreshes, 1);

    snapshot = h.configure(false, true);
    EXPECT_EQ(snapshot["state"], "off");
    EXPECT_EQ(snapshot["pairing_open"], false);
}

TEST(PhoneCommands, PairingNeedsTheFeatureSwitchedOn) {
    Harness h;
    const auto answer = h.call("wyrapp_pair_start");
    ASSERT_FALSE(answer.ok());
    // Here the arguments are fine and the state is wrong, so the refusal comes back as an error
    // for the page to show.
    EXPECT_EQ(answer.error().text, "Turn on WYR Remote first.");
}

TEST(PhoneCommands, APublishedStatusCarriesTheGuardsOwnArmingAndTheBackEndsRig) {
    Harness h;
    h.rig = true;
    EXPECT_TRUE(h.call("wyrapp_publish", {{"json", kStatus}}).ok());
    const auto status = h.app->locked([](WyrAppRecord& r) { return r.last_status; });
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->tx_armed_remote);  // the page said true; the guard is not armed
    EXPECT_TRUE(status->rig_connected);     // the page said false; the rig connection is up
    // Text that is no JSON, a valid status with something after it, and an unknown type: each is
    // dropped quietly, with an ok answer and no event.
    for (const std::string& text : std::vector<std::string>{"not json", std::string(kStatus) + " x", R"({"type":"nothing"})"}) {
        EXPECT_TRUE(h.call("wyrapp_publish", {{"json", text}}).ok());
    }
    EXPECT_TRUE(h.events.all().empty());
}

TEST(PhoneCommands, ArmingNeedsTheRigThatTheBackEndSees) {
    Harness h;
    h.configure(true, true);
    (void)h.call("wyrapp_publish", {{"json", kStatus}});
    h.rig = false;
    // last_status is read through its optional here, so the publish above has to come first. The
    // feature, its transmit switch and the link are all on, which leaves the missing rig as the
    // one reason not to arm.
    const auto outputs = h.app->locked([&](WyrAppRecord& r) {
        (void)r.service.set_link_state(LinkState{LinkStateKind::active, {}});
        // As the phone-command task does before each command.
        r.service.set_station(h.setup_rig(), r.last_status->tx_enabled);
        return r.service.handle_phone_command(h.now(), remote::CommandSource::phone, "app-1",
                                              remote::from_phone::ArmTx{1, 60});
    });
    EXPECT_FALSE(h.app->locked([](WyrAppRecord& r) { return r.service.armed(); }));
    // The refused command still produces outputs; it is not dropped in silence.
    ASSERT_FALSE(outputs.empty());
}

TEST(PhoneCommands, ALocalHaltDisarmsAndIsShownButDoesNotStopTheTransmitterItself) {
    Harness h;
    EXPECT_TRUE(h.call("wyrapp_local_halt").ok());
    // With nothing armed the state is still shown once, but no log line claims a disarm.
    EXPECT_EQ(h.events.named("wyrapp-state").size(), 1u);
    EXPECT_TRUE(h.events.named("wyrapp-log").empty());

    h.configure(true, true);
    // Arming needs all of this in place first: transmitting allowed by configure, a rig with TX
    // enabled, and an active link.
    h.app->locked([&](WyrAppRecord& r) {
        r.service.set_station(true, true);
        (void)r.service.set_link_state(LinkState{LinkStateKind::active, {}});
        (void)r.service.handle_phone_command(h.now(), remote::CommandSource::phone, "app-1",
                                             remote::from_phone::ArmTx{1, 60});
    });
    // Drops the events of the set-up, so that the single log line counted below comes from the
    // halt.
    h.events.clear();
    EXPECT_TRUE(h.call("wyrapp_local_halt").ok());
    EXPECT_FALSE(h.app->locked([](WyrAppRecord& r) { return r.service.armed(); }));
    // The command only disarms the guard. A tick that ends an arming raises this same counter to
    // 1.
    EXPECT_EQ(h.halts, 0);
    ASSERT_EQ(h.events.named("wyrapp-log").size(), 1u);
    EXPECT_EQ(h.events.named("wyrapp-log")[0].payload, "Remote - TX disarmed");
}

TEST(PhoneCommands, UnpairingAndForgettingTheAccountKeepWhatTheyShould) {
    Harness h;
    h.credentials.entries[std::string(kDecoderSecretEntry)] = "dsec-linked-1";
    const std::string key = R"("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")";
    h.folder.write(R"({"device_id":"dec-1","relay_url":"wss://r/ws","account_email":"op@example.net","paired":[)"
                   R"({"app_device_id":"app-1","public":)" + key + R"(,"name":"A"},)"
                   R"({"app_device_id":"app-2","public":)" + key + R"(,"name":""}]})");
    json snapshot = h.call("wyrapp_unpair", {{"appDeviceId", "app-1"}}).value();
    ASSERT_EQ(snapshot["paired"].size(), 1u);
    // This phone was saved without a name, so the snapshot shows its device id instead.
    EXPECT_EQ(snapshot["paired"][0]["name"], "app-2");
    EXPECT_EQ(h.file_json()["paired"].size(), 1u);
    // Unpairing a phone that is not in the list succeeds and changes nothing the caller has to
    // handle.
    EXPECT_TRUE(h.call("wyrapp_unpair", {{"appDeviceId", "nobody"}}).ok());

    snapshot = h.call("wyrapp_forget_account").value();
    EXPECT_EQ(snapshot["state"], "off");
    const json file = h.file_json();
    EXPECT_EQ(file["decoder_secret"], "");
    EXPECT_EQ(file["account_email"], "");
    // The phone that is still paired outlives the account: only the secret and the address are
    // dropped.
    EXPECT_EQ(file["paired"].size(), 1u);
    EXPECT_FALSE(h.credentials.entry(kDecoderSecretEntry));
    EXPECT_FALSE(h.app->decoder_credentials());
}

}  // namespace
}  // namespace wyr::phone
