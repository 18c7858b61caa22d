#pragma once
// Cuts the live 12 kHz stream into FT8 or FT4 slots on the corrected UTC clock: places each
// chunk's samples at their wall-clock positions, announces every slot, hands a slot to the
// decoder at its decode point and passes the whole slot on when it ends. Pure: the caller
// gives each chunk's time, so a simulated clock drives it in tests.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace wyr {

// One slot handed to the slot decoder: 12 kHz samples from the slot's start to its decode point.
struct SlotJob {
    std::uint64_t slot_ms = 0;
    std::vector<float> samples;
};

struct SlotGeometry {
    std::uint64_t period_ms = 15000;
    std::size_t length = 180000;     // samples of a whole slot
    double decode_point_ms = 13500;  // after the slot's start
    // A slot whose first sample lies this far into it or later is not decoded.
    std::size_t late_limit = 24000;
};
// FT8: 15 s slots decoded at decode_at_s; FT4: 7.5 s slots decoded at 5.9 s.
SlotGeometry slot_geometry(bool ft4, double decode_at_s);

// What the cutter reports, in stream order.
class SlotCutterListener {
public:
    virtual ~SlotCutterListener() = default;
    virtual void slot_started(std::uint64_t slot_ms) = 0;
    virtual void slot_due(SlotJob job) = 0;
    // A slot that was handed over has ended: all of its samples (zero where none arrived).
    virtual void slot_ended(std::uint64_t slot_ms, std::span<const float> samples) = 0;
};

class SlotCutter {
public:
    SlotCutter();

    // Places one chunk of 12 kHz samples whose last sample arrived at corrected time t_ms.
    // The mode and decode point are read per chunk, so an options change applies at once.
    void push(std::span<const float> samples, std::int64_t t_ms, bool ft4, double decode_at_s,
              SlotCutterListener& out);
    // Reception ends: a slot handed over but not yet ended is passed on as far as it got.
    void finish(SlotCutterListener& out);

private:
    void start_slot(std::int64_t index, const SlotGeometry& geometry, SlotCutterListener& out);
    void end_slot(SlotCutterListener& out);

    std::uint64_t sample_count_ = 0;
    double clock_offset_ms_ = 0.0;
    bool anchored_ = false;
    bool ft4_ = false;
    std::vector<float> buffer_;
    std::optional<std::int64_t> current_;
    std::uint64_t slot_ms_ = 0;
    bool has_data_ = false;
    std::size_t first_position_ = 0;
    bool handed_over_ = false;
    // Whether this pass over the slot made its job (a slot made current again by a backwards
    // clock correction is not decoded, nor recorded, a second time).
    bool job_made_ = false;
    std::optional<std::uint64_t> highest_handed_over_ms_;
};

}  // namespace wyr
