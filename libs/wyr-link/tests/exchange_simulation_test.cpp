// Two linked sessions on a virtual clock over an air that loses bursts in bunches: whatever
// arrives arrives once and in order, pictures byte for byte, or the link ends and says why.
#include <gtest/gtest.h>

#include <random>

#include "link_session_helpers.hpp"
#include "wyr/link/levels.hpp"
#include "wyr/link/transfer.hpp"

using namespace wyr::link;
using namespace wyr::link::fixture;

namespace {

// Gilbert-Elliott: a good and a bad state, each with its own loss; bad spells come in runs.
struct BurstyAir {
    std::mt19937_64 rng;
    double loss_bad;
    bool bad = false;

    enum class Fate { Heard, Damaged, Lost };
    // Moves the state first, then draws the loss from the state just entered, so a spell can hit
    // the burst that opens it. Bad spells start with chance 0.1 and end with 0.3: they last 3.3
    // bursts on average and cover a quarter of the bursts in the long run. With loss_bad 0.9 that
    // loses about 0.25 * 0.9 + 0.75 * 0.02 = 24 %.
    Fate next() {
        std::uniform_real_distribution<double> u(0, 1);
        bad = bad ? u(rng) > 0.3 : u(rng) < 0.1;
        const double x = u(rng);
        const double loss = bad ? loss_bad : 0.02;
        // Seven tenths of the losses vanish, the rest arrive damaged: at a loss of 0.5, x below
        // 0.35 is Lost and from 0.35 up to 0.5 Damaged.
        if (x < loss * 0.7) return Fate::Lost;
        if (x < loss) return Fate::Damaged;
        return Fate::Heard;
    }
};

struct InAir {
    std::uint64_t arrives_ms;
    bool to_slave;
    BurstRx burst;
};

struct Station {
    // Points into the LinkedPair local to run(), which clears it before returning the Outcome.
    LinkSession* session;
    std::vector<std::string> texts;
    std::vector<Bytes> pictures;
    std::optional<std::string> ended;
};

struct Outcome {
    Station master, slave;
    double lost_share = 0;
};

// The bytes repeat after 256; the seed shifts them, so the two pictures differ from their first
// byte on.
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return b;
}

// The empty text counts too: a run is complete only when it has come out as a Text event of its
// own.
const std::vector<std::string> kMasterTexts = {"hello from K1ABC", std::string(450, 'q'),
                                               "gr\xC3\xBC\xC3\x9F"
                                               "e \xE2\x82\xAC 73",
                                               ""};
const std::vector<std::string> kSlaveTexts = [] {
    // The last character takes bytes 200 and 201 of its text, so a cut after 200 bytes would split
    // it.
    std::vector<std::string> texts = {"W9XYZ here", std::string(199, 'z') + "\xC3\xA9"};
    for (int i = 0; i < 10; ++i) texts.push_back("line " + std::to_string(i) + std::string(60, 'x'));
    return texts;
}();

Outcome run(std::uint64_t seed, double loss_bad) {
    LinkedPair pair = linked_pair(0);
    Outcome o{{&pair.master, {}, {}, {}}, {&pair.slave, {}, {}, {}}};
    BurstyAir air{std::mt19937_64(seed), loss_bad};
    std::vector<InAir> air_queue;
    std::size_t sent = 0, lost = 0;

    for (const auto& t : kMasterTexts) link_queue_text(pair.master, t);
    for (const auto& t : kSlaveTexts) link_queue_text(pair.slave, t);
    link_send_picture(pair.slave, pattern(5000, 1), 40, 30, 50, "from W9XYZ");
    link_send_picture(pair.master, pattern(700, 2), 20, 20, 50, "");

    // What a station does with its outputs: bursts go on the air after 300 ms, the rest is noted.
    std::uint64_t busy_until[2] = {0, 0};
    // The index into busy_until is is_master: 0 for the slave, 1 for the master.
    auto act = [&](Station& st, bool is_master, const LinkOutputs& outputs, std::uint64_t now) {
        for (const auto& output : outputs) {
            if (const auto* b = std::get_if<BurstOut>(&output)) {
                // Bursts from one station queue up 100 ms apart: at now = 5000 an idle station
                // starts at 5300, one busy until 5600 starts at 5700.
                const std::uint64_t start = std::max(now + 300, busy_until[is_master] + 100);
                const std::uint64_t end = start + burst_samples(b->header.level, b->payload.size()) / 12;
                busy_until[is_master] = end;
                // The session is told when its burst ends, which is later than now; a lost burst
                // takes up the sender's time all the same.
                st.session->last_tx_ms = end;
                ++sent;
                switch (air.next()) {
                    case BurstyAir::Fate::Lost: ++lost; break;
                    case BurstyAir::Fate::Damaged: {
                        ++lost;
                        BurstRx rx = heard_perfectly(*b, 8);
                        // Only the last codeword fails, so the receiver still gets the header and
                        // the other codewords. A burst without codewords has nothing to mark, and
                        // back() on an empty list would be undefined.
                        if (!rx.codeword_ok.empty()) rx.codeword_ok.back() = false;
                        air_queue.push_back({end + 200, is_master, rx});
                        break;
                    }
                    case BurstyAir::Fate::Heard: air_queue.push_back({end + 200, is_master, heard_perfectly(*b, 9)});
                }
            } else if (const auto* e = std::get_if<LinkEvent>(&output)) {
                if (const auto* text = std::get_if<event::Text>(e)) st.texts.push_back(text->text);
                if (const auto* done = std::get_if<event::ImageDone>(e)) st.pictures.push_back(done->bytes);
                if (const auto* end = std::get_if<event::Disconnected>(e)) st.ended = end->message;
            }
        }
    };
    // The master's first burst comes ready made with the pair, so it is put on the air by hand to
    // start the exchange.
    act(o.master, true, pair.first_burst, 0);

    const auto finished = [&] {
        // Once one side has ended, the run goes on until the other has too, so that both reasons
        // can be checked.
        if (o.master.ended || o.slave.ended) return o.master.ended && o.slave.ended;
        return (o.master.texts.size() == kSlaveTexts.size() && o.slave.texts.size() == kMasterTexts.size() &&
                o.master.pictures.size() == 1 && o.slave.pictures.size() == 1 && !link_has_data(pair.master) &&
                !link_has_data(pair.slave));
    };
    // At most one hour of virtual time in 100 ms steps; a stalled link leaves the loop here and
    // fails the size checks in the test.
    for (std::uint64_t now = 0; now < 3600000 && !finished(); now += 100) {
        for (std::size_t i = 0; i < air_queue.size();) {
            if (air_queue[i].arrives_ms > now) {
                ++i;
                continue;
            }
            // Copied before the erase, since act() may also grow the queue and move its elements.
            // After the erase, i already names the next item. A reply queued here arrives 500 ms
            // from now at the earliest, so this pass leaves it waiting.
            const InAir item = air_queue[i];
            air_queue.erase(air_queue.begin() + static_cast<std::ptrdiff_t>(i));
            Station& to = item.to_slave ? o.slave : o.master;
            act(to, !item.to_slave, link_on_burst(*to.session, item.burst, now), now);
        }
        // Ticks come once a second, after the bursts due in the same step, so a session has heard
        // those before its timers run.
        if (now % 1000 == 0) {
            act(o.master, true, link_on_tick(pair.master, now), now);
            act(o.slave, false, link_on_tick(pair.slave, now), now);
        }
    }
    o.lost_share = sent ? static_cast<double>(lost) / static_cast<double>(sent) : 0;
    // The sessions die with pair when this function returns.
    o.master.session = o.slave.session = nullptr;
    return o;
}

TEST(LinkExchangeSimulation, EverythingArrivesOnceInOrderOrTheLinkSaysWhy) {
    // Named by receiver: the slave sends the 5000 bytes, the master the 700.
    const std::vector<Bytes> to_master = {pattern(5000, 1)}, to_slave = {pattern(700, 2)};
    int completed_with_losses = 0;
    double worst_loss = 0;
    for (const double loss_bad : {0.0, 0.5, 0.9}) {
        for (std::uint64_t seed = 1; seed <= 12; ++seed) {
            const Outcome o = run(seed, loss_bad);
            SCOPED_TRACE(testing::Message() << "seed " << seed << " loss in bad spells " << loss_bad << " lost "
                                            << o.lost_share);
            // These four checks hold for links that ended early as well; sizes are compared only
            // below, for links that did not end.
            expect_prefix(o.master.texts, kSlaveTexts, "texts at the master");
            expect_prefix(o.slave.texts, kMasterTexts, "texts at the slave");
            expect_prefix(o.master.pictures, to_master, "pictures at the master");
            expect_prefix(o.slave.pictures, to_slave, "pictures at the slave");
            const bool ended = o.master.ended || o.slave.ended;
            if (ended) {
                // Both sides learn of it, each with its reason.
                EXPECT_FALSE(o.master.ended.value_or("").empty());
                // value_or makes a side that did not end fail just like one that ended with an
                // empty reason.
                EXPECT_FALSE(o.slave.ended.value_or("").empty());
            } else {
                EXPECT_EQ(o.master.texts.size(), kSlaveTexts.size()) << "stalled without a word";
                EXPECT_EQ(o.slave.pictures.size(), 1u) << "stalled without a word";
                if (o.lost_share > 0.1) ++completed_with_losses;
            }
            worst_loss = std::max(worst_loss, o.lost_share);
            // Even at 0.0 the good state still loses 2 % of its bursts, and resending has to make
            // up for them without the link ending.
            if (loss_bad == 0.0) {
                EXPECT_FALSE(ended) << o.master.ended.value_or("");
            }
        }
    }
    // The runs reach the losses they are meant to show, and resending carries links through
    // many of them; a long enough run of losses times a link out, which is the stated ending.
    EXPECT_GE(worst_loss, 0.3);
    EXPECT_GE(completed_with_losses, 5);
}

}  // namespace
