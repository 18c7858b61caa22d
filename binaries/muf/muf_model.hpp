#pragma once
// A simple HF circuit model in the spirit of MINIMUF: control points on the great-circle path,
// an F2-layer critical frequency there from the sun's zenith angle and the sunspot number, an
// obliquity factor for the hop length, and a basic path loss (free space, D-layer absorption,
// ground reflections) against the man-made noise of a quiet residential site.
#include <vector>

namespace wyr::muf {

struct Place {
    double lat = 0;  // degrees, north positive
    double lon = 0;  // degrees, east positive
};

struct Circuit {
    Place tx;
    Place rx;
    int month = 1;  // 1 to 12
    double hour_utc = 0;
    double ssn = 0;
    double freq_mhz = 14;
    double power_w = 100;
};

struct CircuitPrediction {
    double distance_km = 0;
    int hops = 1;
    double muf_mhz = 0;    // the path's median maximum usable frequency
    double loss_db = 0;    // basic transmission loss
    double snr_db_hz = 0;  // median signal-to-noise ratio in 1 Hz
    double rel = 0;        // the chance that the frequency is below the MUF and FT8 gets through
};

inline constexpr double kEarthRadiusKm = 6371.0;
// An F2 hop spans at most this ground range.
inline constexpr double kMaxHopKm = 4000.0;
// FT8 decodes down to about -21 dB in 2500 Hz, 13 dB in 1 Hz.
inline constexpr double kFt8RequiredSnrDbHz = 13.0;

double great_circle_km(Place a, Place b);
// The point a fraction f of the way from a to b along the great circle.
Place along_path(Place a, Place b, double f);
// Solar declination in degrees on the 15th of the month.
double solar_declination_deg(int month);
// Cosine of the sun's zenith angle at a place and hour.
double cos_solar_zenith(Place p, int month, double hour_utc);
// F2 critical frequency in MHz for a cosine of the zenith angle and a sunspot number.
double fof2_mhz(double cos_zenith, double ssn);
// MUF / foF2 of one hop of this ground range.
double obliquity_factor(double hop_km);
// Where the path's MUF is judged: the midpoint of a single hop, else 2000 km from each end.
std::vector<double> control_fractions(double distance_km);
// Median MUF of the path: the lowest of its control points'.
double path_muf_mhz(const Circuit& circuit);

CircuitPrediction predict_circuit(const Circuit& circuit);

}  // namespace wyr::muf
