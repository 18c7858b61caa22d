/*
 * Turns timed chunks into slots by converting each sample's running count to a time, and that time
 * to a slot index and a buffer position. A push first settles the mode and the clock offset, then
 * copies runs of samples, closing one slot and opening the next where the index changes, and last
 * checks whether the current slot has reached its decode point. One buffer serves slot after slot,
 * so a finished slot is reported before the buffer is cleared. There is no locking, so calls must
 * not overlap.
 */
#include "slot_cutter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wyr {
namespace {

constexpr double kSamplesPerMs = 12.0;
// Within this much the stream's own sample clock is trusted over the chunk times, so
// consecutive samples keep consecutive positions despite delivery jitter.
constexpr double kReanchorMs = 300.0;

// Casting a double outside the integer's range is undefined, so both ends are caught first. The
// maximum rounds up to 2^63 as a double, hence the test with >=.
std::int64_t saturated_floor(double value) {
    if (std::isnan(value)) return 0;
    const double floored = std::floor(value);
    if (floored <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    if (floored >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(floored);
}

// Indexes below zero share the start 0, and a product too large for 64 bits saturates instead of
// wrapping.
std::uint64_t slot_start_ms(std::int64_t index, std::uint64_t period_ms) {
    if (index <= 0) return 0;
    const auto k = static_cast<std::uint64_t>(index);
    if (k > std::numeric_limits<std::uint64_t>::max() / period_ms)
        return std::numeric_limits<std::uint64_t>::max();
    return k * period_ms;
}

std::size_t position_in_slot(double offset_ms) {
    const double position = std::round(offset_ms * kSamplesPerMs);
    // Written as a negation so that NaN lands on 0 too.
    if (!(position > 0.0)) return 0;
    if (position >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(position);
}

}  // namespace

SlotGeometry slot_geometry(bool ft4, double decode_at_s) {
    if (ft4) return {7500, 90000, 5900.0, 12000};
    return {15000, 180000, decode_at_s * 1000.0, 24000};
}

SlotCutter::SlotCutter() : buffer_(slot_geometry(false, 0.0).length, 0.0f) {}

// A slot that made no job ends silently. Clearing the flag keeps a second call from reporting the
// same slot again.
void SlotCutter::end_slot(SlotCutterListener& out) {
    if (current_ && job_made_) out.slot_ended(slot_ms_, buffer_);
    job_made_ = false;
}

void SlotCutter::start_slot(std::int64_t index, const SlotGeometry& geometry, SlotCutterListener& out) {
    // Must precede the fill, which wipes the samples the listener is about to receive.
    end_slot(out);
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    current_ = index;
    slot_ms_ = slot_start_ms(index, geometry.period_ms);
    has_data_ = false;
    first_position_ = 0;
    // When the clock steps back into a slot already dealt with, this marks it as handed over from
    // the start.
    handed_over_ = highest_handed_over_ms_ && slot_ms_ <= *highest_handed_over_ms_;
    out.slot_started(slot_ms_);
}

void SlotCutter::push(std::span<const float> samples, std::int64_t t_ms, bool ft4, double decode_at_s,
                      SlotCutterListener& out) {
    if (samples.empty()) return;
    const SlotGeometry geometry = slot_geometry(ft4, decode_at_s);
    if (ft4 != ft4_) {
        // The old slot goes out at its old length before the buffer is resized; the next sample
        // then opens a slot in the new mode.
        end_slot(out);
        buffer_.assign(geometry.length, 0.0f);
        ft4_ = ft4;
        current_.reset();
    }

    const double end_ms = static_cast<double>(sample_count_ + samples.size()) / kSamplesPerMs;
    const double chunk_ms = static_cast<double>(std::max<std::int64_t>(t_ms, 0));
    // If 2400 samples arrive first at 1000 ms, the offset is 800. The next 2400 are then expected
    // at 1200: arrival at 1250 keeps the offset, arrival at 1600 moves it to 1200.
    if (!anchored_ || std::abs(end_ms + clock_offset_ms_ - chunk_ms) > kReanchorMs) {
        clock_offset_ms_ = chunk_ms - end_ms;
    }

    std::size_t i = 0;
    while (i < samples.size()) {
        const double time_ms = static_cast<double>(sample_count_ + i) / kSamplesPerMs + clock_offset_ms_;
        const std::int64_t index = saturated_floor(time_ms / static_cast<double>(geometry.period_ms));
        if (!current_ || index != *current_) start_slot(index, geometry, out);
        const std::size_t position = position_in_slot(time_ms - static_cast<double>(slot_ms_));
        // A run stops at the slot's end: 2400 samples at position 179000 of an FT8 slot leave 1000
        // here and 1400 for the next. Rounding can put a sample exactly at the length; the minimum
        // of 1 then skips it, so the loop still advances.
        std::size_t run = position <= geometry.length ? geometry.length - position : 0;
        run = std::min(std::max<std::size_t>(run, 1), samples.size() - i);
        if (position < geometry.length) {
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(i), run,
                        buffer_.begin() + static_cast<std::ptrdiff_t>(position));
            if (!has_data_) first_position_ = position;
            has_data_ = true;
        }
        i += run;
    }

    if (current_ && !handed_over_) {
        const double elapsed_ms = end_ms + clock_offset_ms_ - static_cast<double>(slot_ms_);
        if (elapsed_ms >= geometry.decode_point_ms) {
            // Set even when no job follows, so that a slot is judged once.
            handed_over_ = true;
            highest_handed_over_ms_ = slot_ms_;
            if (has_data_ && first_position_ < geometry.late_limit) {
                // A chunk ending 13600 ms into an FT8 slot gives 163200 samples.
                const auto count =
                    std::min(geometry.length, static_cast<std::size_t>(elapsed_ms * kSamplesPerMs));
                job_made_ = true;
                out.slot_due(SlotJob{slot_ms_, std::vector<float>(buffer_.begin(), buffer_.begin() + count)});
            }
        }
    }

    // Advanced only after the loop, which counts from the chunk's first sample.
    sample_count_ += samples.size();
    anchored_ = true;
}

void SlotCutter::finish(SlotCutterListener& out) {
    // The sample count and clock offset are kept; only the slot is closed.
    end_slot(out);
    current_.reset();
}

}  // namespace wyr
