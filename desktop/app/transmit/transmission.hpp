#pragma once
// One transmission, start to end: the output device, the audio, the slot plan, the stream
// running silent behind its gate, push-to-talk and the gate in their order, playing, and the
// end sequence (gate closed, 40 ms, unkey).
#include <atomic>

#include "cat.hpp"
#include "tx_audio.hpp"
#include "tx_clock.hpp"
#include "tx_report.hpp"
#include "tx_request.hpp"

namespace wyr::transmit {

// Past this long playing, a transmission ends even when the device stopped taking samples.
inline constexpr std::chrono::milliseconds kPlayLimit{16000};
// The start of the error of a transmission whose output stream stopped (a device unplugged, a
// sound server's sink removed), followed by the audio layer's text.
inline constexpr const char* kOutputLost = "the sound output stopped: ";
// Between closing the gate and unkeying, at least: the device's buffer plays out first.
inline constexpr std::chrono::milliseconds kUnkeyAfterGate{40};

// How long to wait after the gate closed before unkeying: until sample `signal_end` has left the
// device, where the device layer says when that is, else what the device holds; at least
// kUnkeyAfterGate, and never longer than that and the latency together.
std::chrono::steady_clock::duration played_out_wait(const GatedPlayback& playback, std::uint64_t signal_end,
                                                    std::uint32_t rate, const TxClock& clock, bool halted,
                                                    std::chrono::milliseconds latency);

// Reports "waiting" and "tx" through `report`; answers whether `stop` ended it (halted), or the
// error that did. A failed unkey is an error (kPttReleaseFailed), never a normal end; a stream
// that fails ends it at once (kOutputLost), unkeyed.
Result<bool> transmit_message(const TxRequest& request, Cat& cat, TxAudio& audio, const TxClock& clock,
                              const std::atomic<bool>& stop, TxReport& report);

}  // namespace wyr::transmit
