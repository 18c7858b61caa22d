// A link on the test audio server's null sink: its CQ beacon plays into the sink under
// push-to-talk and the link's own capture of the sink's monitor hears it.
#include <gtest/gtest.h>

#include "audio_server.hpp"
#include "corrected_clock.hpp"
#include "fake_rig.hpp"
#include "link_service.hpp"
#include "receive_test_support.hpp"

namespace wyr::link_app {
namespace {

using std::chrono::milliseconds;
using wyr::testing::SentEvent;

TEST(LinkOnTheAir, ItsCqBeaconReachesTheSoundServer) {
    SKIP_WITHOUT_AUDIO_SERVER();
    wyr::testing::RecordingEvents events;
    auto radio = std::make_shared<transmit::testing::FakeRigState>();
    transmit::CatLog log{[] { return std::int64_t{0}; }};
    transmit::Cat cat{events, log, transmit::testing::fake_rigs(radio)};
    transmit::CatConfig config;
    config.kind = "rigctld";
    config.poll_s = 30;
    ASSERT_TRUE(cat.connect(config, "/tmp/bridge").ok());

    // An even slot begins three seconds after the start on the link's clock: time for the link
    // to open its devices on a loaded machine under a sanitizer.
    const std::int64_t now = corrected_now_ms();
    const std::int64_t shift = (now / 30000 + 1) * 30000 - 3000 - now;
    LinkSetup setup;
    setup.clock.corrected_ms = [shift] { return corrected_now_ms() + shift; };
    LinkSvc service(events, {&cat}, setup);
    StartOpts opts;
    opts.call = "K1ABC";
    opts.locator = "FN42";
    opts.level = 50;
    opts.ptt = "cat";
    ASSERT_TRUE(service.start(opts).ok());
    ASSERT_TRUE(service.command(link::cmd::StartCq{}).ok());

    // The level the link hears after its transmitter has keyed; a link that still missed that
    // slot's start takes the next even one, 30 s later.
    const bool heard = events.wait_for(
        [](const std::vector<SentEvent>& sent) {
            bool keyed = false;
            for (const SentEvent& e : sent) {
                if (e.name == "link-tx" && e.payload["state"] == "tx") keyed = true;
                if (keyed && e.name == "link-level" && e.payload["peak"].is_number() &&
                    e.payload["peak"].get<double>() > 0.05)
                    return true;
            }
            return false;
        },
        milliseconds(40000));
    service.stop_link();
    EXPECT_TRUE(heard);
    std::vector<bool> keying;
    for (const auto& change : radio->ptt_changes()) keying.push_back(change.on);
    EXPECT_EQ(keying, (std::vector<bool>{true, false}));
    const auto tx = events.named({"link-tx"});
    ASSERT_FALSE(tx.empty());
    EXPECT_EQ(tx.back().payload["state"], "done");
}

}  // namespace
}  // namespace wyr::link_app
