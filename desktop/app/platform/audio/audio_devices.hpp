#pragma once
// The machine's sound cards as PortAudio sees them, and the one PortAudio session of the process.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wyr/result.hpp"

namespace wyr {

// PortAudio is initialised once for the process, on first use, and never terminated (no
// state object is torn down at exit). False and the layer's text when it cannot start.
Result<> ensure_portaudio();

struct AudioDeviceInfo {
    std::string name;
    bool is_default = false;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    // PortAudio's index, for opening the device; not part of the command's answer.
    int index = -1;
    // A sound-server source: opened by this ALSA PCM name (its own name) instead of an index.
    bool server_source = false;
};

struct AudioDeviceList {
    std::vector<AudioDeviceInfo> inputs;
    std::vector<AudioDeviceInfo> outputs;
};

// Every device of PortAudio's default host API (ALSA on Linux) that has inputs (outputs), in
// PortAudio's order, with its default rate and its channel count; the default device's name
// marks every device of that name. When ALSA's "pulse" device is there, the sound server's
// sources follow the inputs ("pulse:" and the source's name). Fails with "A backend-specific
// error has occurred: " and PortAudio's text when it cannot enumerate.
Result<AudioDeviceList> list_audio_devices();

// One device as PortAudio describes it: no name when its name could not be read.
struct PortAudioDevice {
    int index = -1;
    std::optional<std::string> name;
    double default_sample_rate = 0.0;
    int max_input_channels = 0;
    int max_output_channels = 0;
};

// The list from PortAudio's descriptions and the default devices' names (none when unknown):
// a device without a name or a usable default rate is left out. PortAudio knows a maximum
// channel count but no default one; plugin devices report 32, so a device opens in stereo
// when it can and in mono otherwise.
AudioDeviceList assemble_device_list(const std::vector<PortAudioDevice>& devices,
                                     const std::optional<std::string>& default_input_name,
                                     const std::optional<std::string>& default_output_name);

// The answer of `list_audio_devices`: {"inputs": [...], "outputs": [...]}, each device
// {"name", "is_default", "sample_rate", "channels"} in that order.
nlohmann::ordered_json audio_device_list_json(const AudioDeviceList& list);

// The input (output) to open: the first whose name equals `name` byte for byte, or the default
// when `name` is absent or empty; none when there is no such device.
std::optional<AudioDeviceInfo> find_input_device(const std::optional<std::string>& name);
std::optional<AudioDeviceInfo> find_output_device(const std::optional<std::string>& name);

}  // namespace wyr
