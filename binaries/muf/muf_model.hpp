#pragma once
// An HF circuit model in the manner of MINIMUF-3.5, with coefficients of our own: the path's
// F2 hops of at most 4000 km and its control points half a hop from each end (the midpoint of a
// single hop); at each, the F2 layer's critical frequency from the sun's zenith angle at the
// point's local time, decaying through the night from its sunset value, scaled by the monthly
// mean sunspot number; the path's MUF is the lowest of its control points' foF2 times the hop's
// secant factor. A basic path loss (free space, D-layer absorption, ground reflections) against
// the man-made noise of a quiet residential site then judges whether FT8 gets through.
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
// Local mean solar time in hours, 0 to 24, at a longitude.
double local_time_h(double lon, double hour_utc);
// Cosine of the sun's zenith angle at a place and hour.
double cos_solar_zenith(Place p, int month, double hour_utc);
// Hours since the sun last set at the place, 0 while it is up; a polar night counts as long ago.
double hours_since_sunset(Place p, int month, double hour_utc);
// F2 critical frequency in MHz at a place and hour for a sunspot number.
double fof2_mhz(Place p, int month, double hour_utc, double ssn);
// MUF / foF2 of one hop of this ground range: the secant of the angle at which the wave meets
// the layer, over a curved earth.
double hop_secant_factor(double hop_km);
// Where the path's MUF is judged, as fractions of the way from the transmitter: half a hop from
// each end, which is the midpoint of a single hop.
std::vector<double> control_fractions(double distance_km);
// Median MUF of the path: the lowest of its control points'.
double path_muf_mhz(const Circuit& circuit);

CircuitPrediction predict_circuit(const Circuit& circuit);

}  // namespace wyr::muf
