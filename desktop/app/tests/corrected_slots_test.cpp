// The clock synchroniser and the receive engine together: a time server whose clock runs 2.5 s
// ahead moves the program clock, and with it the slot boundaries of live reception.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "../network/tests/scripted_sntp_server.hpp"
#include "../network/tests/time_sync_test_support.hpp"
#include "../platform/audio/tests/audio_server.hpp"
#include "clock_synchroniser.hpp"
#include "corrected_clock.hpp"
#include "engine.hpp"
#include "udp_datagram_transport.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kAheadMs = 2500;

// Each "slot" event with the system clock's time at its arrival.
class SlotArrivals : public EventSink {
public:
    struct Arrival {
        std::int64_t slot_ms;
        std::int64_t system_ms;
    };

    void emit(const std::string& event, const nlohmann::json& payload) override {
        if (event != "slot") return;
        std::lock_guard lock(mutex_);
        arrivals_.push_back({payload.at("slot_ms").get<std::int64_t>(), wire::now_micros() / 1000});
        arrived_.notify_all();
    }
    std::vector<Arrival> wait_for(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, limit, [&] { return arrivals_.size() >= count; });
        return arrivals_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Arrival> arrivals_;  // guarded by mutex_
};

TEST(CorrectedSlots, ATimeServerAheadMovesTheSlotBoundariesOfLiveReception) {
    SKIP_WITHOUT_AUDIO_SERVER();
    clear_clock_offset();
    testing::ScriptedSntpServer server(testing::ahead_by(kAheadMs * 1000));
    testing::TimeSyncEvents sync_events;
    ClockSynchroniser sync(udp_sntp_query, {server.name()}, sync_events);
    sync.configure(true, "auto", 30);
    const auto synced =
        sync_events.wait_for([](const nlohmann::json& s) { return s.at("synced").get<bool>(); });
    ASSERT_TRUE(synced) << "the synchroniser did not take the server's time";

    SlotArrivals slots;
    Engine engine(slots);
    ASSERT_TRUE(engine.start_rx(LiveSource{}, default_decoder_opts()).ok());
    // The first announcement may be of the slot reception started in; the second is a boundary.
    const auto arrivals = slots.wait_for(2, 40s);
    engine.stop_receive();
    sync.configure(false, "auto", 30);
    ASSERT_GE(arrivals.size(), 2u) << "no slot boundary within 40 s";

    const auto& boundary = arrivals[1];
    EXPECT_EQ(boundary.slot_ms % 15000, 0);
    // The boundary comes 2.5 s before the PC's own clock reaches it, late only by the capture
    // path's delay.
    const std::int64_t early_ms = boundary.slot_ms - boundary.system_ms;
    RecordProperty("boundary_early_ms", std::to_string(early_ms));
    EXPECT_GT(early_ms, kAheadMs - 1000);
    EXPECT_LE(early_ms, kAheadMs + 50);
    clear_clock_offset();
}

}  // namespace
}  // namespace wyr
