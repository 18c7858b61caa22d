#include "muf_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "area_deck.hpp"

namespace wyr::muf {
namespace {

// Each value worked by hand from the model's formulas.
TEST(MufModel, PiecesMatchHandWorkedValues) {
    struct Case {
        const char* what;
        double got;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {"a quarter of the equator", great_circle_km({0, 0}, {0, 90}), 10007.543, 0.001},
        {"London to New York", great_circle_km({51.5, -0.12}, {40.71, -74.01}), 5571.45, 0.01},
        {"declination mid-March", solar_declination_deg(3), -2.8177, 0.0001},
        {"declination mid-June", solar_declination_deg(6), 23.3045, 0.0001},
        {"declination mid-December", solar_declination_deg(12), -23.3253, 0.0001},
        {"local time 75 degrees west at 2 UTC", local_time_h(-75, 2), 21.0, 1e-12},
        {"sun overhead at noon, equinox-like", cos_solar_zenith({0, 0}, 3, 12), 0.99879, 0.00001},
        {"three hours after an equinox sunset", hours_since_sunset({0, 0}, 3, 21), 3.0, 1e-9},
        {"nine hours after an equinox sunset", hours_since_sunset({0, 0}, 3, 3), 9.0, 1e-9},
        {"London's midsummer sunset, at midnight", hours_since_sunset({51.5, 0}, 6, 0), 3.81410, 0.00001},
        {"the sun is up", hours_since_sunset({0, 0}, 3, 12), 0.0, 1e-12},
        {"a polar night", hours_since_sunset({80, 0}, 12, 12), 24.0, 1e-12},
        {"foF2 near noon, no sunspots", fof2_mhz({0, 0}, 3, 12, 0), 6.29184, 0.00001},
        {"foF2 near noon, sunspot number 100", fof2_mhz({0, 0}, 3, 12, 100), 11.32532, 0.00001},
        {"foF2 three hours after sunset", fof2_mhz({0, 0}, 3, 21, 100), 2.83039, 0.00001},
        {"foF2 before dawn", fof2_mhz({0, 0}, 3, 3, 100), 2.62426, 0.00001},
        {"foF2 in a polar night", fof2_mhz({80, 0}, 12, 12, 100), 2.59222, 0.00001},
        {"a vertical hop", hop_secant_factor(0), 1.0, 1e-12},
        {"a 1000 km hop", hop_secant_factor(1000), 1.85536, 0.00001},
        {"a 2000 km hop", hop_secant_factor(2000), 2.81597, 0.00001},
        {"the longest hop", hop_secant_factor(4000), 3.36976, 0.00001},
        {"past the longest hop", hop_secant_factor(8000), 3.36976, 0.00001},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, c.tolerance) << c.what;
}

// Paths worked by hand: the control points' lowest foF2 times the hop's secant factor.
TEST(MufModel, PathMufIsTheLowestControlPointsFoF2TimesTheHopsSecant) {
    struct Case {
        const char* what;
        Circuit circuit;
        double expected_mhz;
    };
    const Case cases[] = {
        // One hop of 3336 km, its midpoint (0, 15E) at local noon, then 8 hours after sunset.
        {"equator in March at noon", {{0, 0}, {0, 30}, 3, 11, 100, 14, 100}, 37.8494},
        {"equator in March at night", {{0, 0}, {0, 30}, 3, 23, 100, 14, 100}, 8.9556},
        {"equator in March at noon, no sunspots", {{0, 0}, {0, 30}, 3, 11, 0, 14, 100}, 21.0274},
        // Two control points 2000 km from each end, at 53.6N 29.7W and 50.1N 52.0W.
        {"London to New York, June afternoon",
         {{51.5, -0.12}, {40.71, -74.01}, 6, 16, 100, 14, 100},
         30.0507},
        {"London to New York, December night", {{51.5, -0.12}, {40.71, -74.01}, 12, 4, 100, 14, 100}, 8.8025},
        // 10008 km: the western point at 18E, 30 degrees past noon, sets the MUF.
        {"a quarter of the equator", {{0, 0}, {0, 90}, 3, 12, 100, 14, 100}, 15.5932},
    };
    for (const Case& c : cases) EXPECT_NEAR(path_muf_mhz(c.circuit), c.expected_mhz, 0.0001) << c.what;
}

TEST(MufModel, LongPathsAreJudgedHalfAHopFromEachEnd) {
    EXPECT_EQ(control_fractions(3000), std::vector<double>({0.5}));
    EXPECT_EQ(control_fractions(10000), std::vector<double>({0.2, 0.8}));
    const CircuitPrediction p = predict_circuit({{0, 0}, {0, 90}, 3, 12, 100, 14, 100});
    EXPECT_EQ(p.hops, 3);
}

// The layer does not vanish when the sun sets: foF2 falls through the evening and never rises
// again before dawn.
TEST(MufModel, TheNightDecaysFromTheSunsetValue) {
    double before = fof2_mhz({0, 0}, 3, 18.0, 100);
    EXPECT_NEAR(before, 1.8 * 1.8, 0.001);
    for (double hour = 18.5; hour < 30; hour += 0.5) {
        const double now = fof2_mhz({0, 0}, 3, std::fmod(hour, 24.0), 100);
        EXPECT_LE(now, before) << hour;
        before = now;
    }
}

// Reliability is the chance that the frequency lies below the day's MUF, times the chance
// that the signal is strong enough for FT8.
TEST(MufModel, ReliabilityFallsAboveTheMufAndAtNight) {
    const Circuit day{{0, 0}, {0, 30}, 3, 11, 100, 14, 100};
    Circuit above = day;
    above.freq_mhz = 1.5 * path_muf_mhz(day);
    Circuit night = day;
    night.hour_utc = 23;
    night.freq_mhz = 21;
    EXPECT_GT(predict_circuit(day).rel, 0.9);
    EXPECT_LT(predict_circuit(above).rel, 0.01);
    EXPECT_LT(predict_circuit(night).rel, 0.05);
    Circuit at_muf = day;
    at_muf.freq_mhz = path_muf_mhz(day);
    EXPECT_LE(predict_circuit(at_muf).rel, 0.5);
}

constexpr std::string_view kDeck =
    "Model    :VOACAP\r\n"
    "Transmit :    51.50N     0.12W              N0CALL Short\r\n"
    "Gridsize :   20    0\r\n"
    "Months   :   6.00   0.00\r\n"
    "Ssns     :    120      0\r\n"
    "Hours    :     12      0\r\n"
    "Freqs    : 14.074  0.000\r\n"
    "System   :  145     0.100   90   73     3.000     0.100\r\n";

TEST(AreaDeck, ReadsTheStationAndTheCircuitFromTheDeck) {
    const DeckReading reading = read_area_deck(kDeck);
    ASSERT_TRUE(reading.deck) << reading.problem;
    EXPECT_DOUBLE_EQ(reading.deck->tx.lat, 51.5);
    EXPECT_DOUBLE_EQ(reading.deck->tx.lon, -0.12);
    EXPECT_EQ(reading.deck->grid_size, 20);
    EXPECT_EQ(reading.deck->month, 6);
    EXPECT_DOUBLE_EQ(reading.deck->ssn, 120);
    EXPECT_DOUBLE_EQ(reading.deck->hour_utc, 12);
    EXPECT_DOUBLE_EQ(reading.deck->freq_mhz, 14.074);
    EXPECT_DOUBLE_EQ(reading.deck->power_w, 100);
    EXPECT_FALSE(read_area_deck("Model    :VOACAP\r\n").deck);
}

// The program reads latitude at bytes 6-16, west-positive longitude at 16-26, reliability at
// 98-104 and SNR at 128-134 of rows of at least 170 bytes, after three header lines.
TEST(AreaDeck, OutputRowsPutTheFieldsWhereTheProgramReadsThem) {
    const std::string row = area_row(7, {-12.5, 33.25}, CircuitPrediction{1000, 1, 18.5, 130, 42.375, 0.875});
    ASSERT_GE(row.size(), 170u);
    EXPECT_EQ(std::stod(row.substr(6, 10)), -12.5);
    EXPECT_EQ(std::stod(row.substr(16, 10)), -33.25);
    EXPECT_EQ(std::stod(row.substr(98, 6)), 0.875);
    EXPECT_EQ(std::stod(row.substr(128, 6)), 42.4);
    const std::string out = area_output(*read_area_deck(kDeck).deck);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 + 20 * 20);
}

}  // namespace
}  // namespace wyr::muf
