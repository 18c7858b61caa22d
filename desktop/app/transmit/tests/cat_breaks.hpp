#pragma once
// Breaks a back end's link at one step of connecting or of the first poll, each step in turn, and
// checks what the rig connection then shows: the break's error text, no connection after a failed
// connect, no status left over from before the break, and no thread once it is disconnected.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cat.hpp"
#include "fake_rig.hpp"
#include "receive_test_support.hpp"
#include "resource_counts.hpp"
#include "rig_json.hpp"

namespace wyr::transmit::testing {

struct LinkBreaks {
    // Makes the back end whose link breaks at `step` (from 0).
    std::function<Result<std::unique_ptr<RigBackend>>(int step)> build;
    // The steps of connecting and of one poll together: at this step nothing breaks any more.
    int steps = 0;
    // Whether a text is one the back end gives for a broken link.
    std::function<bool(const std::string&)> is_break_text;
    // What a status read that went through may show: the whole reading first, then readings
    // without the parts the back end reads at its best effort.
    std::vector<RigStatus> readings;
};

inline RigStatus rig_status_of(const nlohmann::json& json) {
    return {json["connected"], json["online"], json["freq_hz"], json["mode"],
            json["tx"],        json["name"],   json["detail"]};
}

inline void expect_a_consistent_cat_at_every_break(const LinkBreaks& breaks) {
    using namespace std::chrono_literals;
    const int threads_before = wyr::testing::threads_after_a_first_thread();
    const auto is_reading = [&](const RigStatus& status) {
        return std::find(breaks.readings.begin(), breaks.readings.end(), status) != breaks.readings.end();
    };
    for (int step = 0; step <= breaks.steps; ++step) {
        SCOPED_TRACE("the link breaks at step " + std::to_string(step));
        const bool breaks_here = step < breaks.steps;
        wyr::testing::RecordingEvents events;
        CatLog log{[] { return std::int64_t{0}; }};
        Cat cat(events, log,
                [&](const CatConfig&, const std::filesystem::path&) { return breaks.build(step); });
        CatConfig config;
        config.kind = "scripted";
        config.poll_s = 0.15;
        auto connected = cat.connect(config, {});
        if (!connected.ok()) {
            EXPECT_TRUE(breaks_here) << "nothing broke: " << connected.error().text;
            EXPECT_TRUE(breaks.is_break_text(connected.error().text)) << connected.error().text;
            EXPECT_FALSE(cat.is_connected());
            EXPECT_EQ(cat.status_snapshot(), RigStatus{});
            EXPECT_TRUE(eventually([&] { return threads() == threads_before; }, 5s))
                << threads() << " threads, " << threads_before << " before";
            continue;
        }
        // A first read that failed connects with the default status.
        EXPECT_TRUE(connected.value() == RigStatus{} || is_reading(connected.value()))
            << rig_status_json(connected.value()).dump();
        if (!breaks_here) EXPECT_EQ(connected.value(), breaks.readings.front());

        // The first poll's event comes after the default status the connection started from.
        ASSERT_TRUE(eventually([&] { return events.named({"rig-status"}).size() >= 2; }, 10s));
        const RigStatus polled = rig_status_of(events.named({"rig-status"})[1].payload);
        if (!is_reading(polled)) {
            EXPECT_TRUE(breaks_here) << "nothing broke: " << rig_status_json(polled).dump();
            EXPECT_EQ(polled, (RigStatus{true, false, 0, "", false, "", polled.detail}));
            EXPECT_TRUE(breaks.is_break_text(polled.detail)) << polled.detail;
        }
        if (!breaks_here) EXPECT_EQ(polled, breaks.readings.front());
        EXPECT_TRUE(cat.is_connected()) << "a failed poll keeps the connection";

        cat.disconnect();
        EXPECT_FALSE(cat.is_connected());
        EXPECT_EQ(cat.status_snapshot(), RigStatus{});
        EXPECT_TRUE(eventually([&] { return threads() == threads_before; }, 5s))
            << threads() << " threads, " << threads_before << " before";
        EXPECT_EQ(rig_status_of(events.named({"rig-status"}).back().payload), RigStatus{});
    }
}

}  // namespace wyr::transmit::testing
