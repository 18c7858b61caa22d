#pragma once
// The sound cards a link uses: one input for the whole link, and the transmitter's outputs.
// The machine's come from the platform's audio layer; a test puts in its own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sample_conversion.hpp"
#include "tx_audio.hpp"

namespace wyr::link_app {

// A started input stream; it stops when destroyed.
class LinkInput {
public:
    virtual ~LinkInput() = default;
    virtual std::uint32_t sample_rate() const = 0;
    // Waits at most `timeout` for mono samples at the device's rate; `out` is empty when none came.
    virtual void read(std::vector<float>& out, std::chrono::milliseconds timeout) = 0;
    // The stream's failure, once, after it stopped by itself (the device unplugged, ...).
    virtual std::optional<std::string> failure() = 0;
    // Samples lost because the link thread fell behind the capture.
    virtual std::uint64_t dropped() const = 0;
};

class LinkAudio {
public:
    virtual ~LinkAudio() = default;
    // Opens and starts `device` (absent or empty: the default input), folded to one channel as
    // `channel` says. Fails with "audio input device not found", "audio device: …",
    // "could not open audio input: …" or "could not start audio input: …".
    virtual std::variant<std::unique_ptr<LinkInput>, std::string> open_input(
        const std::optional<std::string>& device, ChannelChoice channel) = 0;
    virtual transmit::TxAudio& output() = 0;
};

// The machine's sound cards.
LinkAudio& sound_card_link_audio();

}  // namespace wyr::link_app
