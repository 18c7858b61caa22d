#pragma once
// The sound server's capture sources (PulseAudio's, or PipeWire's through its pulse server).
// PortAudio's ALSA host shows the server only as "pulse" and "default", its default source; each
// source is listed here under the ALSA name that records from it through ALSA's pulse plugin,
// "pulse:" and the source's name, so that a particular one can be picked.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wyr {

struct ServerSource {
    std::string pcm;  // "pulse:" and the source's name
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

// The lines of `pactl list short sources` (index, name, driver, sample spec such as
// "s16le 2ch 44100Hz", state; tab-separated). A source whose name holds more than letters,
// digits, '.', '_' and '-' is left out, so that nothing in a name can change what ALSA's
// configuration parser makes of the PCM name.
std::vector<ServerSource> parse_short_sources(std::string_view text);

// Asks pactl, run with an argument vector (no shell) for at most 2 s; none when it is missing,
// fails or no server runs.
std::vector<ServerSource> sound_server_sources();

}  // namespace wyr
