// Two slot drivers on a virtual clock, each hearing the other through the seeded HF channel:
// a CQ answered, chat and a picture carried in bursts, and the link ended from either side,
// with the two stations' clocks apart and, in the seeded runs, bursts lost in bunches.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "channel.hpp"
#include "link_session_helpers.hpp"
#include "wyr/link/burst_tx.hpp"
#include "wyr/link/driver.hpp"
#include "wyr/link/exchange.hpp"

using namespace wyr::link;
using wyr::link::fixture::expect_prefix;

namespace {

namespace air = wyr::link::channel;

// True time of the first sample both stations receive.
constexpr std::uint64_t kEpochMs = 1'766'000'000'000;
constexpr std::size_t kFeedSamples = 1200;  // 100 ms, a sound card's block or so
constexpr std::size_t kNoiseTable = std::size_t{1} << 17;

// Gilbert-Elliott loss of whole bursts: a good and a bad state, bad spells in runs. Beacons
// are not lost: call set-up is not what these runs look at.
struct BurstLoss {
    std::mt19937_64 rng;
    double loss_bad = 0;
    bool bad = false;

    bool lost() {
        if (loss_bad == 0) return false;
        std::uniform_real_distribution<double> u(0, 1);
        bad = bad ? u(rng) > 0.3 : u(rng) < 0.15;
        return u(rng) < (bad ? loss_bad : 0.02);
    }
};

struct LinkStation {
    LinkStation(const char* call, const char* locator, std::int64_t clock_ms, air::ChannelSpec path)
        : driver(new_link_driver(new_link_session(new_link_config(call, locator)), 1500)),
          clock_ms(clock_ms),
          path(path) {}

    LinkDriver driver;
    std::int64_t clock_ms;  // this station's clock minus true time
    air::ChannelSpec path;  // what the air does to what this station hears
    std::vector<float> arriving;  // by true sample
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keyed;  // true sample spans it sent in
    std::uint64_t fed = 0;

    std::vector<event::Heard> heard;
    std::optional<LinkRole> role;
    std::vector<std::string> texts;
    std::vector<Bytes> pictures;
    std::optional<std::string> ended;  // Disconnected or ConnectFailed
    std::size_t bursts_sent = 0, bursts_lost = 0;
};

struct AirSetup {
    double snr_db = 12;  // of a burst, in 2500 Hz
    air::Fading fading = air::Fading::None;
    std::int64_t clock_a_ms = 0, clock_b_ms = 0;
    double offset_hz = 5;
    std::uint64_t seed = 1;
};

class TwoStations {
public:
    explicit TwoStations(const AirSetup& setup)
        : a("K1ABC", "FN42", setup.clock_a_ms, spec(setup, 1)),
          b("W9XYZ", "EN37", setup.clock_b_ms, spec(setup, 2)),
          loss{std::mt19937_64(setup.seed), 0} {
        // The noise is drawn once and read from the table at each station's own stride.
        std::mt19937_64 rng(setup.seed * 7919);
        std::normal_distribution<double> gauss(0, kBurstRms / std::pow(10.0, setup.snr_db / 20) * std::sqrt(6000.0 / 2500));
        noise.resize(kNoiseTable);
        for (float& n : noise) n = static_cast<float>(gauss(rng));
    }

    LinkStation a, b;

    std::uint64_t now_ms() const { return kEpochMs + a.fed / 12; }
    std::uint64_t clock_of(const LinkStation& s) const {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(now_ms()) + s.clock_ms);
    }

    void command(LinkStation& s, const LinkDriverCmd& command) {
        handle(s, link_handle_command(s.driver, command, clock_of(s)));
    }

    // Runs 100 ms steps until done() holds, at most limit_ms; whether it came to hold.
    bool run_until(const std::function<bool()>& done, std::uint64_t limit_ms) {
        const std::uint64_t end = now_ms() + limit_ms;
        while (!done()) {
            if (now_ms() >= end) return false;
            feed(a);
            feed(b);
        }
        return true;
    }

    // From now on bursts are lost in bunches, seeded.
    void lose_bursts(std::uint64_t seed, double loss_bad) { loss = {std::mt19937_64(seed), loss_bad}; }

    // Both stations keyed at once: only a burst sent while the peer's is in the air does that.
    bool ever_both_keyed() const {
        for (const auto& x : a.keyed) {
            for (const auto& y : b.keyed) {
                if (x.first < y.second && y.first < x.second) return true;
            }
        }
        return false;
    }

private:
    static air::ChannelSpec spec(const AirSetup& setup, std::uint64_t which) {
        air::ChannelSpec s;
        s.fading = setup.fading;
        s.offset_hz = which == 1 ? setup.offset_hz : -setup.offset_hz;
        s.seed = setup.seed * 100 + which;
        return s;
    }

    LinkStation& peer(const LinkStation& s) { return &s == &a ? b : a; }

    void feed(LinkStation& s) {
        std::vector<float> block(kFeedSamples);
        for (std::size_t i = 0; i < kFeedSamples; ++i) {
            const std::uint64_t at = s.fed + i;
            block[i] = (at < s.arriving.size() ? s.arriving[at] : 0.0f) + noise[(at * 2 + (&s == &b)) % kNoiseTable];
        }
        // A station hears nothing while it sends.
        for (const auto& [from, to] : s.keyed) {
            for (std::uint64_t at = std::max(from, s.fed); at < std::min(to, s.fed + kFeedSamples); ++at) {
                block[at - s.fed] = 0.0f;
            }
        }
        s.fed += kFeedSamples;
        handle(s, link_feed_audio(s.driver, block, kEpochMs + s.fed / 12 + static_cast<std::uint64_t>(s.clock_ms)));
    }

    void transmit(LinkStation& from, const event::TxAudio& tx) {
        const auto start = static_cast<std::uint64_t>((static_cast<std::int64_t>(tx.start_ms) - from.clock_ms -
                                                       static_cast<std::int64_t>(kEpochMs)) * 12);
        from.keyed.emplace_back(start, start + tx.samples.size());
        if (!tx.beacon) {
            ++from.bursts_sent;
            if (loss.lost()) {
                ++from.bursts_lost;
                return;
            }
        }
        LinkStation& to = peer(from);
        air::ChannelSpec path = to.path;
        path.seed += from.keyed.size() * 1000;
        // Beacons are constant in level, bursts are not: both at the same peak, as a rig sends them.
        const float gain = tx.beacon ? 0.4f : 1.0f;
        const auto heard = air::apply_channel(tx.samples, path, 0, 64);
        if (to.arriving.size() < start + heard.size()) to.arriving.resize(start + heard.size(), 0.0f);
        for (std::size_t i = 0; i < heard.size(); ++i) to.arriving[start + i] += gain * heard[i];
    }

    void handle(LinkStation& s, const std::vector<LinkEvent>& events) {
        for (const auto& e : events) {
            if (const auto* tx = std::get_if<event::TxAudio>(&e)) transmit(s, *tx);
            if (const auto* h = std::get_if<event::Heard>(&e)) s.heard.push_back(*h);
            if (const auto* c = std::get_if<event::Connected>(&e)) s.role = c->role;
            if (const auto* t = std::get_if<event::Text>(&e)) s.texts.push_back(t->text);
            if (const auto* p = std::get_if<event::ImageDone>(&e)) s.pictures.push_back(p->bytes);
            if (const auto* d = std::get_if<event::Disconnected>(&e)) s.ended = d->message;
            if (const auto* f = std::get_if<event::ConnectFailed>(&e)) s.ended = f->message;
        }
    }

    BurstLoss loss;
    std::vector<float> noise;
};

Bytes sent_picture(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 256);
    return bytes;
}

// B calls A, after hearing A's CQ or straight away: B is the Master.
void connect(TwoStations& sim, bool after_cq) {
    if (after_cq) {
        sim.command(sim.a, cmd::StartCq{});
        ASSERT_TRUE(sim.run_until([&] { return !sim.b.heard.empty(); }, 50000)) << "B never heard the CQ";
        EXPECT_EQ(sim.b.heard[0].call, "K1ABC");
    }
    sim.command(sim.b, cmd::Call{"K1ABC"});
    ASSERT_TRUE(sim.run_until([&] { return sim.a.role && sim.b.role; }, 90000)) << "no link";
    EXPECT_EQ(sim.a.role, LinkRole::Slave);
    EXPECT_EQ(sim.b.role, LinkRole::Master);
}

const std::string kFromB = "gr\xC3\xBC\xC3\x9F"
                           "e aus EN37 \xE2\x82\xAC";
const std::string kFromA = std::string(450, 'k');

// Each run starts from a copy of one link: call set-up is a minute of beacons on the air.
TEST(LinkDriverSimulation, ALinkCarriesChatAndAPictureAndEndsFromEitherSide) {
    AirSetup setup;
    setup.clock_b_ms = 200;
    TwoStations linked(setup);
    connect(linked, true);
    if (HasFatalFailure()) return;
    const struct {
        bool master_ends;
        const char* master_hears;
        const char* slave_hears;
    } cases[] = {
        {true, "link closed", "remote station ended the link"},
        {false, "remote station ended the link", "link closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.master_ends ? "the Master ends" : "the Slave ends");
        TwoStations sim = linked;
        const Bytes picture = sent_picture(500);
        sim.command(sim.b, cmd::Text{kFromB});
        sim.command(sim.b, cmd::Image{picture, "shack", 40, 30, 60});
        sim.command(sim.a, cmd::Text{kFromA});
        ASSERT_TRUE(sim.run_until(
            [&] {
                return sim.a.texts.size() == 1 && sim.b.texts.size() == 1 && sim.a.pictures.size() == 1 &&
                       !link_has_data(sim.a.driver.session) && !link_has_data(sim.b.driver.session);
            },
            120000));
        EXPECT_EQ(sim.a.texts[0], kFromB);
        EXPECT_EQ(sim.b.texts[0], kFromA);
        EXPECT_EQ(sim.a.pictures[0], picture);

        LinkStation& ends = c.master_ends ? sim.b : sim.a;
        sim.command(ends, cmd::Disconnect{});
        ASSERT_TRUE(sim.run_until([&] { return sim.a.ended && sim.b.ended; }, 90000))
            << "master: " << sim.b.ended.value_or("-") << ", slave: " << sim.a.ended.value_or("-");
        EXPECT_EQ(*sim.b.ended, c.master_hears);
        EXPECT_EQ(*sim.a.ended, c.slave_hears);
        EXPECT_FALSE(sim.ever_both_keyed());
    }
}

// Up to 30 % of the bursts lost in bunches, on a fading path: every text arrives once and in
// order and the picture byte for byte, or the link ends and both stations say why; it never
// stalls without a word. The Master's clock is behind this time.
TEST(LinkDriverSimulation, LostBurstsDelayTheLinkOrEndItWithAReason) {
    AirSetup setup;
    setup.clock_b_ms = -200;
    setup.fading = air::Fading::Moderate;
    setup.snr_db = 14;
    TwoStations linked(setup);
    connect(linked, false);
    if (HasFatalFailure()) return;
    // Once bursts flow, a link that hears nothing for 30 s, not 60, ends sooner; what is checked
    // stays the same.
    const auto flowing = [&] { return linked.a.driver.session.bursts_started && linked.b.driver.session.bursts_started; };
    ASSERT_TRUE(linked.run_until(flowing, 30000));
    linked.a.driver.session.config.link_timeout_ms = linked.b.driver.session.config.link_timeout_ms = 30000;

    const std::vector<std::string> from_b = {kFromB, "73"};
    const std::vector<std::string> from_a = {"ok \xC3\xA9t\xC3\xA9"};
    const std::vector<Bytes> picture = {sent_picture(400)};
    double worst_loss = 0;
    for (const auto& [seed, loss_bad] : {std::pair{11u, 0.5}, std::pair{13u, 0.85}}) {
        TwoStations sim = linked;
        sim.lose_bursts(seed, loss_bad);
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        for (const auto& t : from_b) sim.command(sim.b, cmd::Text{t});
        for (const auto& t : from_a) sim.command(sim.a, cmd::Text{t});
        sim.command(sim.b, cmd::Image{picture[0], "", 30, 20, 50});
        const auto everything = [&] {
            return sim.a.texts.size() == from_b.size() && sim.b.texts.size() == from_a.size() &&
                   sim.a.pictures.size() == 1 && !link_has_data(sim.a.driver.session) &&
                   !link_has_data(sim.b.driver.session);
        };
        const bool settled = sim.run_until([&] { return everything() || sim.a.ended || sim.b.ended; }, 300000);
        ASSERT_TRUE(settled) << "stalled without a word";
        expect_prefix(sim.a.texts, from_b, "texts at A");
        expect_prefix(sim.b.texts, from_a, "texts at B");
        expect_prefix(sim.a.pictures, picture, "the picture at A");
        // Either way the link ends with a reason at both ends.
        if (!sim.a.ended && !sim.b.ended) sim.command(sim.b, cmd::Disconnect{});
        ASSERT_TRUE(sim.run_until([&] { return sim.a.ended && sim.b.ended; }, 120000))
            << "A: " << sim.a.ended.value_or("-") << ", B: " << sim.b.ended.value_or("-");
        const auto sent = sim.a.bursts_sent + sim.b.bursts_sent;
        worst_loss = std::max(worst_loss, double(sim.a.bursts_lost + sim.b.bursts_lost) / double(sent));
    }
    EXPECT_GE(worst_loss, 0.2);
}

}  // namespace
