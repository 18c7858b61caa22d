// What the watcher that outlives the program makes of the program's lines, and its unkey, which
// goes on until the radio says it is not transmitting.
#include "ptt_watcher.hpp"

#include <gtest/gtest.h>

#include "fake_rig.hpp"

namespace wyr::transmit {
namespace {

using std::chrono::milliseconds;

CatConfig rigctld_at(std::uint16_t port) {
    CatConfig config{.kind = "rigctld"};
    config.rigctld_host = "radio.local";
    config.rigctld_port = port;
    config.poll_s = 0.5;
    return config;
}

TEST(PttWatch, UnkeysOnlyWhatMayBeKeyedOnARigItKnows) {
    PttWatch watch;
    EXPECT_FALSE(watch.take(PttWatch::kKeyedLine));
    EXPECT_FALSE(watch.must_unkey()) << "keyed, but no rig to reach";

    const std::string connected = PttWatch::connected_line(rigctld_at(4533), "/data/bridge");
    // Lines arrive in any split.
    EXPECT_FALSE(watch.take(connected.substr(0, 7)));
    EXPECT_FALSE(watch.take(connected.substr(7)));
    EXPECT_TRUE(watch.must_unkey());
    EXPECT_EQ(watch.config().rigctld_host, "radio.local");
    EXPECT_EQ(watch.config().rigctld_port, 4533);
    EXPECT_EQ(watch.config().poll_s, 0.5);
    EXPECT_EQ(watch.bridge_dir(), "/data/bridge");

    // A crash notice written into a configuration line counts; the torn line is dropped and the
    // configuration before it stands.
    const std::string crash(1, PttWatch::kCrashNotice);
    EXPECT_TRUE(watch.take("C {\"cfg\":{\"ki" + crash + "nd\n"));
    EXPECT_EQ(watch.config().rigctld_port, 4533);

    EXPECT_FALSE(watch.take(PttWatch::kReleasedLine));
    EXPECT_FALSE(watch.must_unkey());
    EXPECT_FALSE(watch.take(crash)) << "nothing keyed: the radio is left alone";
}

TEST(PttWatch, UnkeysUntilTheRadioConfirms) {
    auto radio = std::make_shared<testing::FakeRigState>();
    radio->status.tx = true;
    radio->ptt_errors = {"no answer", "no answer"};
    const auto build = testing::fake_rigs(radio);
    EXPECT_TRUE(unkey_until_confirmed(rigctld_at(4532), "/b", build, milliseconds(5000), milliseconds(1)));
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"T 0", "T 0", "T 0"}));
    EXPECT_FALSE(radio->status.tx);

    // A radio that never lets go is given up at the limit.
    radio->ptt_errors = std::deque<std::string>(1000, "no answer");
    EXPECT_FALSE(unkey_until_confirmed(rigctld_at(4532), "/b", build, milliseconds(50), milliseconds(1)));
}

}  // namespace
}  // namespace wyr::transmit
