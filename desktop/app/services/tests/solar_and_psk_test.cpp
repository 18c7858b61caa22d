/*
 * Runs the solar feed and PSK Reporter tasks against the local fake and compares the JSON built
 * from their results as exact text. A task fetches and parses into typed data, and solar_json or
 * psk_json then turns that into what the page gets, so formatting can also be tested without a
 * request. The comparisons rely on dump() writing keys in alphabetical order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "psk_reports.hpp"
#include "service_fake.hpp"
#include "solar.hpp"

namespace wyr::services {
namespace {

using test::ServiceFixture;
using test::short_profile;
using testing::Reply;
using wire::services::SolarData;

// Day and night conditions for one band range arrive as two elements with the same name; the
// expected result joins them into a single entry.
constexpr const char* kFeed =
    "<solar><solardata><updated>20 Dec 2026 0100 GMT</updated><solarflux>150</solarflux>"
    "<aindex>7</aindex><kindex>2.33</kindex><sunspots>118</sunspots>"
    "<band name=\"80m-40m\" time=\"day\">Poor</band><band name=\"80m-40m\" time=\"night\">Fair</band>"
    "</solardata></solar>";

TEST(Solar, TheFeedAsThePageGetsIt) {
    ServiceFixture f;
    f.fake.route("/solarxml.php", Reply{.content_type = "text/xml", .body = kFeed});
    const auto data = svc_solar_task(short_profile());
    ASSERT_TRUE(data.ok()) << data.error().text;
    EXPECT_EQ(solar_json(data.value()).dump(),
              R"({"a_index":7,"bands":[{"day":"Poor","name":"80m-40m","night":"Fair"}],"flux":150.0,)"
              R"("k_index":2.33,"sunspots":118,"updated":"20 Dec 2026 0100 GMT"})");
    EXPECT_EQ(f.fake.requests().at(0).target, "/solarxml.php");
}

TEST(Solar, ValuesThatAreNotThereOrNotFiniteAreNull) {
    SolarData data;
    // JSON has no way to write NaN or infinity, so both must come out as null, the same as fields
    // that were never set.
    data.flux = std::numeric_limits<float>::quiet_NaN();
    data.k_index = std::numeric_limits<float>::infinity();
    data.bands.push_back({"30m-20m", std::nullopt, "Good"});
    EXPECT_EQ(solar_json(data).dump(),
              R"({"a_index":null,"bands":[{"day":null,"name":"30m-20m","night":"Good"}],"flux":null,)"
              R"("k_index":null,"sunspots":null,"updated":null})");
    // The values are floats and must be written with the few digits that identify a float. Widened
    // to double first, 0.1f would print as 0.10000000149011612.
    const struct {
        float value;
        const char* written;
    } floats[] = {{150.0f, "150.0"}, {2.33f, "2.33"}, {0.1f, "0.1"}, {-1.5f, "-1.5"}, {1e-7f, "1e-07"}};
    for (const auto& c : floats) {
        SCOPED_TRACE(c.written);
        data.flux = c.value;
        EXPECT_EQ(solar_json(data)["flux"].dump(), c.written);
    }
}

TEST(Solar, AnAnswerThatIsNoSolarDocumentFails) {
    ServiceFixture f;
    // The 502 carries a valid feed, so that row passes only if the status is judged before the
    // body.
    const struct {
        Reply reply;
        const char* text;
    } cases[] = {
        {Reply::html(), "Unexpected answer from the solar data feed"},
        {Reply::json(""), "Unexpected answer from the solar data feed"},
        {Reply::with_status(502, kFeed), "The server answered with an error (502)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        f.fake.route("/solarxml.php", c.reply);
        const auto data = svc_solar_task(short_profile());
        ASSERT_FALSE(data.ok());
        EXPECT_EQ(data.error().text, c.text);
    }
}

TEST(PskReporter, TheLookBackIsClampedAndTheCallTrimmed) {
    ServiceFixture f;
    f.fake.route("/query", Reply{.content_type = "text/xml", .body = "<receptionReports/>"});
    // The look-back is held between 60 and 172,800 seconds, so 0 becomes 60 and 1,000,000 becomes
    // 172,800. The last row is the largest u32, which would not survive being negated as a signed
    // 32-bit number before the clamp. Trimming leaves the case of the call alone.
    const struct {
        const char* call;
        std::uint32_t since_s;
        const char* query;
    } cases[] = {
        {"K1ABC", 0, "senderCallsign=K1ABC&flowStartSeconds=-60"},
        {"K1ABC", 60, "senderCallsign=K1ABC&flowStartSeconds=-60"},
        {" k1abc\t", 3600, "senderCallsign=k1abc&flowStartSeconds=-3600"},
        {"K1ABC/P", 172'800, "senderCallsign=K1ABC%2FP&flowStartSeconds=-172800"},
        {"K1ABC", 1'000'000, "senderCallsign=K1ABC&flowStartSeconds=-172800"},
        {"K1ABC", 4'294'967'295u, "senderCallsign=K1ABC&flowStartSeconds=-172800"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto reports = svc_psk_task(short_profile(), c.call, c.since_s);
        ASSERT_TRUE(reports.ok()) << reports.error().text;
        EXPECT_TRUE(reports.value().empty());
        EXPECT_EQ(f.fake.requests().back().target, std::string("/query?") + c.query);
    }
}

TEST(PskReporter, ReportsOrTheReasonThereAreNone) {
    ServiceFixture f;
    const auto ask = [&](Reply reply) {
        f.fake.route("/query", std::move(reply));
        return svc_psk_task(short_profile(), "K1ABC", 900);
    };
    // The report carries no signal strength, so snr is expected as null, while the frequency and
    // time arrive as text and must come out as numbers.
    const auto heard =
        ask(Reply{.content_type = "text/xml",
                  .body = "<receptionReports><receptionReport receiverCallsign=\"DL1ABC\" "
                          "receiverLocator=\"JO62\" frequency=\"14074123\" "
                          "flowStartSeconds=\"1766190000\" mode=\"FT8\" /></receptionReports>"});
    ASSERT_TRUE(heard.ok()) << heard.error().text;
    EXPECT_EQ(psk_json(heard.value()).dump(),
              R"([{"freq_hz":14074123,"locator":"JO62","mode":"FT8","receiver":"DL1ABC","snr":null,)"
              R"("time_s":1766190000}])");

    // An XML answer holding no reports is an empty list, while the HTML page below is an error, so
    // a caller can tell silence from a refusal.
    const auto notice = ask(Reply{.content_type = "text/xml", .body = "<lastSequenceNumber value=\"1\"/>"});
    ASSERT_TRUE(notice.ok());
    EXPECT_EQ(psk_json(notice.value()).dump(), "[]");

    const auto page = ask(Reply::html("<HTML><body>Please slow down</body></HTML>"));
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().text, "Unexpected answer from PSK Reporter");

    const auto refused = ask(Reply::with_status(403, ""));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "The server answered with an error (403)");

    // Counted before the blank call so that the last check can show it failed without a request.
    // That call is only blanks and a tab, which trimming reduces to nothing.
    const std::size_t asked = f.fake.requests().size();
    const auto no_call = svc_psk_task(short_profile(), " \t ", 900);
    ASSERT_FALSE(no_call.ok());
    EXPECT_EQ(no_call.error().text, "Set your callsign in Settings first.");
    EXPECT_EQ(f.fake.requests().size(), asked);
}

}  // namespace
}  // namespace wyr::services
