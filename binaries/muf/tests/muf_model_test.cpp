#include "muf_model.hpp"

#include <gtest/gtest.h>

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
        {"sun overhead at noon, equinox-like", cos_solar_zenith({0, 0}, 3, 12), 0.99879, 0.00001},
        {"foF2, sun overhead, no sunspots", fof2_mhz(1, 0), 7.0, 1e-9},
        {"foF2, sun overhead, sunspot number 100", fof2_mhz(1, 100), 10.14396, 0.00001},
        {"foF2 at night, sunspot number 100", fof2_mhz(-0.3, 100), 3.62284, 0.00001},
        {"obliquity of a vertical hop", obliquity_factor(0), 1.0, 1e-12},
        {"obliquity of a 2000 km hop", obliquity_factor(2000), 2.69706, 0.00001},
        {"obliquity of the longest hop", obliquity_factor(4000), 3.4, 1e-12},
        {"obliquity past the longest hop", obliquity_factor(8000), 3.4, 1e-12},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, c.tolerance) << c.what;
}

// A 30-degree equatorial path in March, its midpoint (0, 15E) at local noon (11 UTC) and at
// night: foF2 = 2.5 + 4.5 cos(2.8177 deg)^0.6 = 6.99673 by day and 2.5 by night, times the
// obliquity 1 + 2.4 sin(pi/2 * 3335.85/4000) = 3.31883 of its single hop.
TEST(MufModel, PathMufTakesTheControlPointsFoF2TimesTheHopsObliquity) {
    struct Case {
        double hour;
        double expected;
    };
    for (const Case c : {Case{11, 23.2210}, Case{23, 8.29709}}) {
        const Circuit circuit{{0, 0}, {0, 30}, 3, c.hour, 0, 14, 100};
        EXPECT_NEAR(path_muf_mhz(circuit), c.expected, 0.0001) << "hour " << c.hour;
    }
}

TEST(MufModel, LongPathsAreJudgedTwoThousandKilometresFromEachEnd) {
    EXPECT_EQ(control_fractions(3000), std::vector<double>({0.5}));
    EXPECT_EQ(control_fractions(10000), std::vector<double>({0.2, 0.8}));
    const CircuitPrediction p = predict_circuit({{0, 0}, {0, 90}, 3, 12, 100, 14, 100});
    EXPECT_EQ(p.hops, 3);
}

// Reliability is the chance that the frequency lies below the day's MUF, times the chance
// that the signal is strong enough for FT8.
TEST(MufModel, ReliabilityFallsAboveTheMufAndAtNight) {
    const Circuit day{{0, 0}, {0, 30}, 3, 11, 100, 14, 100};
    Circuit above = day;
    above.freq_mhz = 50;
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
