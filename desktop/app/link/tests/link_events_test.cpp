// The link's event records: each driver event as "link-ui" with its numbers, nulls and Base64,
// air texts made valid UTF-8, the status's "sending", and the level of a chunk.
#include "link_events.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "receive_test_support.hpp"

namespace wyr::link_app {
namespace {

using nlohmann::json;
namespace e = link::event;

// Each row pairs an event with the exact JSON it must give. A NaN ratio becomes null, since JSON
// has no NaN. Bytes 1 to 4 become "AQIDBA==", padded because the fourth byte starts a new group of
// three, and an empty image still carries an empty string. In the text row, C3 opens a two-byte
// sequence that 28 cannot continue, so C3 alone is replaced and 28 stays as "(".
TEST(LinkEventJson, WritesEachEvent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        link::LinkEvent event;
        json expected;
    } cases[] = {
        {e::Heard{"W9XYZ", "EN37", nan},
         {{"type", "heard"}, {"call", "W9XYZ"}, {"locator", "EN37"}, {"snr", nullptr}}},
        {e::Connected{"W9XYZ", 513, link::LinkRole::Slave},
         {{"type", "connected"}, {"peer", "W9XYZ"}, {"role", "Slave"}, {"session", 513}}},
        {e::Quality{-3.5, -7}, {{"type", "quality"}, {"snr", -3.5}, {"peer_snr", -7}}},
        {e::ImageDone{9, {1, 2, 3, 4}}, {{"type", "image_done"}, {"img", 9}, {"data_b64", "AQIDBA=="}}},
        {e::ImageDone{9, {}}, {{"type", "image_done"}, {"img", 9}, {"data_b64", ""}}},
        {e::ImageStarted{3, 160, 120, 5000, 27, "cat"},
         {{"type", "image_started"},
          {"img", 3},
          {"width", 160},
          {"height", 120},
          {"total", 5000},
          {"blocks", 27},
          {"caption", "cat"}}},
        {e::ImageProgress{3, 10, 27}, {{"type", "image_progress"}, {"img", 3}, {"have", 10}, {"of", 27}}},
        {e::Level{3, 2}, {{"type", "level"}, {"tx", 3}, {"asked", 2}}},
        {e::TextSent{4}, {{"type", "text_sent"}, {"id", 4}}},
        {e::Disconnected{"a frame could not be delivered"},
         {{"type", "disconnected"}, {"message", "a frame could not be delivered"}}},
        // What the air brought is text for the page, never bytes it cannot read.
        {e::Text{"W9XYZ", "hi \xC3\x28 <b>"},
         {{"type", "text"}, {"from", "W9XYZ"}, {"text", "hi \xEF\xBF\xBD( <b>"}}},
        {e::Id{"W9XYZ"}, {{"type", "id"}, {"call", "W9XYZ"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(link_event_json(c.event), c.expected) << c.expected.dump();
}

TEST(LinkEventJson, EveryPayloadCarriesItsRun) {
    wyr::testing::RecordingEvents sink;
    LinkEvents(sink, 7).ui({{"type", "started"}});
    // Stops the test here when the count is wrong, so that the lines below never index an empty
    // list.
    ASSERT_EQ(sink.events().size(), 1u);
    EXPECT_EQ(sink.events()[0].name, "link-ui");
    EXPECT_EQ(sink.events()[0].payload, (json{{"type", "started"}, {"run", 7}}));
}

// A queued picture block does not count as sending while the peer is paused, but a chat frame in
// the priority queue does.
TEST(LinkStatusJson, SendingCountsAPausedPictureOut) {
    link::LinkDriver driver =
        link::new_link_driver(link::new_link_session(link::new_link_config("K1ABC", "FN42")), 1200);
    driver.session.bulk_queue.push_back(link::PictureBlock{1, 0, {1, 2}});
    driver.session.peer_paused = true;
    // The end of our own transmission is exclusive: at 1000 the link is transmitting, at 2000 it
    // no longer is.
    driver.own_tx_end_ms = 2000;
    json status = link_status_json(driver, 1000, 12);
    EXPECT_EQ(status["sending"], false);
    EXPECT_EQ(status["transmitting"], true);
    EXPECT_EQ(status["state"], "Idle");
    EXPECT_EQ(status["role"], "Master");
    EXPECT_EQ(status["dropped"], 12);
    driver.session.priority_queue.push_back(link::ChatFrame{1, 0, true, {'7', '3'}});
    EXPECT_EQ(link_status_json(driver, 2000, 0)["sending"], true);
    EXPECT_EQ(link_status_json(driver, 2000, 0)["transmitting"], false);
}

// Four samples of size 0.5 have a mean square of 0.25, so the RMS equals the peak.
TEST(LinkLevelJson, TakesPeakAndRms) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const json level = link_level_json(std::vector<float>{0.5f, -0.5f, 0.5f, -0.5f});
    EXPECT_DOUBLE_EQ(level["peak"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(level["rms"].get<double>(), 0.5);
    // The peak passes over the NaN and stays 0.25, while the RMS sum takes it in and is written as
    // null.
    const json with_nan = link_level_json(std::vector<float>{0.25f, nan});
    EXPECT_DOUBLE_EQ(with_nan["peak"].get<double>(), 0.25);
    EXPECT_TRUE(with_nan["rms"].is_null());
}

}  // namespace
}  // namespace wyr::link_app
