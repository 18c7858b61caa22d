/*
 * Predicts one radio circuit from geometry, sun position and sunspot number. predict_circuit is
 * the top: it takes the path's MUF from path_muf_mhz, adds up the losses over equal hops, and
 * combines both into a reliability. The MUF and the absorption sample the sun at the same control
 * points, found by control_fractions and placed by along_path. Angles cross function boundaries in
 * degrees and are turned into radians only inside, and no state is kept between calls.
 */
#include "muf_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace wyr::muf {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kF2HeightKm = 300.0;
constexpr double kDLayerHeightKm = 100.0;
// The MUF's day-to-day spread: the deciles lie about 15 % either side of the median.
constexpr double kMufSpread = 0.15;
// The signal's day-to-day spread in dB.
constexpr double kSignalSpreadDb = 8.0;
constexpr double kGyroFrequencyMhz = 1.2;
constexpr double kGroundReflectionLossDb = 2.0;

// The F2 layer's critical frequency just after sunset with no sunspots, its rise with the
// monthly mean sunspot number, and its daytime rise with the sun's height: about 3.3 MHz at
// sunset and 11.5 MHz with the sun overhead at sunspot number 100.
constexpr double kSunsetFoF2Mhz = 1.8;
constexpr double kSunspotSlope = 0.008;
constexpr double kDaytimeRise = 2.5;
// Through the night the layer decays from its sunset value towards a pre-dawn minimum.
constexpr double kNightDecayHours = 3.0;
constexpr double kPredawnFraction = 0.8;
// Long enough that the decay term, e^(-24/3) or about 0.0003, all but vanishes and foF2 sits at
// the pre-dawn fraction.
constexpr double kPolarNightHours = 24.0;

double normal_cdf(double z) {
    return 0.5 * std::erfc(-z / std::numbers::sqrt2);
}

// Man-made noise of a quiet residential site: -145 dBW/Hz at 3 MHz, falling 27.7 dB a decade.
double noise_dbw_hz(double freq_mhz) {
    return -145.0 - 27.7 * std::log10(freq_mhz / 3.0);
}

}  // namespace

double great_circle_km(Place a, Place b) {
    const double dlat = (b.lat - a.lat) * kDeg;
    const double dlon = (b.lon - a.lon) * kDeg;
    const double h = std::sin(dlat / 2) * std::sin(dlat / 2) + std::cos(a.lat * kDeg) *
                                                                   std::cos(b.lat * kDeg) *
                                                                   std::sin(dlon / 2) * std::sin(dlon / 2);
    // Rounding can push the root just above 1 for opposite points, where asin would return NaN.
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

Place along_path(Place a, Place b, double f) {
    const double delta = great_circle_km(a, b) / kEarthRadiusKm;
    // For coinciding points sin(delta) is zero and the weights below would divide by it.
    if (delta < 1e-12) return a;
    const double wa = std::sin((1 - f) * delta) / std::sin(delta);
    const double wb = std::sin(f * delta) / std::sin(delta);
    const double x = wa * std::cos(a.lat * kDeg) * std::cos(a.lon * kDeg) +
                     wb * std::cos(b.lat * kDeg) * std::cos(b.lon * kDeg);
    const double y = wa * std::cos(a.lat * kDeg) * std::sin(a.lon * kDeg) +
                     wb * std::cos(b.lat * kDeg) * std::sin(b.lon * kDeg);
    const double z = wa * std::sin(a.lat * kDeg) + wb * std::sin(b.lat * kDeg);
    return {std::atan2(z, std::hypot(x, y)) / kDeg, std::atan2(y, x) / kDeg};
}

double solar_declination_deg(int month) {
    static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // The clamp keeps the table index in range for any month. March gives 59 + 15 = day 74.
    const int day = kDaysBefore[std::clamp(month, 1, 12) - 1] + 15;
    return 23.44 * std::sin(2 * std::numbers::pi * (284 + day) / 365.0);
}

double local_time_h(double lon, double hour_utc) {
    const double t = std::fmod(hour_utc + lon / 15.0, 24.0);
    // fmod keeps the sign of its first argument: 75 W at 2 UTC gives 2 - 5 = -3, which becomes 21.
    return t < 0 ? t + 24.0 : t;
}

double cos_solar_zenith(Place p, int month, double hour_utc) {
    const double decl = solar_declination_deg(month) * kDeg;
    const double hour_angle = (local_time_h(p.lon, hour_utc) - 12.0) * 15.0 * kDeg;
    return std::sin(p.lat * kDeg) * std::sin(decl) +
           std::cos(p.lat * kDeg) * std::cos(decl) * std::cos(hour_angle);
}

double hours_since_sunset(Place p, int month, double hour_utc) {
    if (cos_solar_zenith(p, month, hour_utc) > 0) return 0;
    const double decl = solar_declination_deg(month) * kDeg;
    const double cos_h0 = -std::tan(p.lat * kDeg) * std::tan(decl);
    // At 1 or more the sun never rises that day, and acos would have no answer.
    if (cos_h0 >= 1) return kPolarNightHours;
    // Half the day's length in hours; a midnight sun that dips to the horizon sets at midnight.
    const double half_day_h = std::acos(std::max(cos_h0, -1.0)) / kDeg / 15.0;
    const double since = local_time_h(p.lon, hour_utc) - (12.0 + half_day_h);
    // At the equator in March sunset is at 18 h, so 3 h local gives -15, meaning 9 hours since
    // yesterday's sunset.
    return since < 0 ? since + 24.0 : since;
}

double fof2_mhz(Place p, int month, double hour_utc, double ssn) {
    const double sunset_value = kSunsetFoF2Mhz * (1 + kSunspotSlope * std::max(ssn, 0.0));
    const double cos_zenith = cos_solar_zenith(p, month, hour_utc);
    // Both branches meet at the sunset value: here the rise is zero when the cosine reaches 0, and
    // below the two fractions sum to 1 when no time has passed. Changing one branch alone would
    // make foF2 jump at sunset.
    if (cos_zenith > 0) return sunset_value * (1 + kDaytimeRise * std::pow(cos_zenith, 1.5));
    const double decay = std::exp(-hours_since_sunset(p, month, hour_utc) / kNightDecayHours);
    return sunset_value * (kPredawnFraction + (1 - kPredawnFraction) * decay);
}

double hop_secant_factor(double hop_km) {
    const double half_angle = std::min(hop_km, kMaxHopKm) / (2 * kEarthRadiusKm);
    const double across = kEarthRadiusKm * std::sin(half_angle);
    const double up = kEarthRadiusKm + kF2HeightKm - kEarthRadiusKm * std::cos(half_angle);
    // across and up are the legs of the triangle from the ground to the layer above the hop's
    // middle, so slant over height is the secant. A hop of 0 km gives exactly 1.
    return std::hypot(across, up) / up;
}

std::vector<double> control_fractions(double distance_km) {
    if (distance_km <= kMaxHopKm) return {0.5};
    // For 10000 km this is 2000 / 10000, giving the points 0.2 and 0.8.
    const double f = kMaxHopKm / 2 / distance_km;
    return {f, 1 - f};
}

double path_muf_mhz(const Circuit& c) {
    const double d = great_circle_km(c.tx, c.rx);
    double foF2 = std::numeric_limits<double>::infinity();
    for (double f : control_fractions(d))
        foF2 = std::min(foF2, fof2_mhz(along_path(c.tx, c.rx, f), c.month, c.hour_utc, c.ssn));
    // Paths beyond 4000 km get the factor of a full-length hop, not of the shorter equal hops that
    // predict_circuit uses for the loss.
    return foF2 * hop_secant_factor(std::min(d, kMaxHopKm));
}

CircuitPrediction predict_circuit(const Circuit& c) {
    CircuitPrediction p;
    p.distance_km = great_circle_km(c.tx, c.rx);
    // At least one hop, or a receiver at the transmitter would divide by zero below. A path of
    // 10008 km gives 2.5, rounded up to 3 hops.
    p.hops = std::max(1, static_cast<int>(std::ceil(p.distance_km / kMaxHopKm)));
    p.muf_mhz = path_muf_mhz(c);
    const double hop_km = p.distance_km / p.hops;
    // Two straight legs per hop, up to the layer and down. The height keeps this at 600 km even
    // for zero distance, so the logarithm stays finite.
    const double slant_km = p.hops * 2 * std::hypot(hop_km / 2, kF2HeightKm);
    const double free_space_db = 32.45 + 20 * std::log10(c.freq_mhz) + 20 * std::log10(slant_km);
    // George and Bradley's absorption, with the sun's height at the control points.
    double sun = 0;
    const std::vector<double> fractions = control_fractions(p.distance_km);
    for (double f : fractions) {
        const double cz = cos_solar_zenith(along_path(c.tx, c.rx, f), c.month, c.hour_utc);
        const double zenith = std::acos(std::clamp(cz, -1.0, 1.0));
        // The factor 0.881 lets absorption last until the sun is about 102 degrees from the
        // zenith, a little after sunset. The floor at 0 is needed because a negative base raised
        // to 1.3 is NaN.
        sun += std::pow(std::max(std::cos(0.881 * zenith), 0.0), 1.3);
    }
    sun /= static_cast<double>(fractions.size());
    const double sec_i = std::min(std::hypot(1.0, hop_km / (2 * kDLayerHeightKm)), 3.5);
    const double absorption_db = p.hops * 677.2 * sec_i * (1 + 0.0037 * std::max(c.ssn, 0.0)) * sun /
                                 (std::pow(c.freq_mhz + kGyroFrequencyMhz, 1.98) + 10.2);
    p.loss_db = free_space_db + absorption_db + kGroundReflectionLossDb * (p.hops - 1);
    // All terms are in dB: 100 W is 20 dBW, and at 14 MHz the noise is about -163.5, so a loss of
    // 130 leaves about 53.5.
    p.snr_db_hz = 10 * std::log10(c.power_w) - p.loss_db - noise_dbw_hz(c.freq_mhz);
    const double below_muf = normal_cdf((p.muf_mhz - c.freq_mhz) / (kMufSpread * p.muf_mhz));
    const double strong_enough = normal_cdf((p.snr_db_hz - kFt8RequiredSnrDbHz) / kSignalSpreadDb);
    // The product treats the two chances as independent. At the MUF itself the first is 0.5, so
    // rel cannot exceed that.
    p.rel = below_muf * strong_enough;
    return p;
}

}  // namespace wyr::muf
