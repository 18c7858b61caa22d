/*
 * Lists the audio devices of PortAudio's default host API and picks the one to open. PortAudio is
 * started on first use, its descriptions are read under portaudio_mutex(), and
 * assemble_device_list turns them into plain input and output lists. The input side may then gain
 * the sound server's sources, which PortAudio does not list, so input lookups search the longer
 * list and output lookups PortAudio's own. The lists are built anew on each call; the only state
 * kept here is whether PortAudio has started.
 */
#include "audio_devices.hpp"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>

#include "portaudio_session.hpp"
#include "sound_server_sources.hpp"

namespace wyr {
namespace {

// ALSA reports every PCM that PortAudio probes and the machine lacks (cards, surround
// layouts, OSS emulation) on stderr; none of it is an error of ours.
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// ALSA's JACK plugin, probed with the rest, has libjack print that no JACK server runs. libjack
// prints through functions it lets us replace; loading it first makes the plugin find it
// loaded, with ours in place. Without libjack there is nothing to quiet.
void quiet_jack() {
    // The handle is not closed again: the library has to stay loaded for the replaced printers to
    // remain in place.
    void* jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (jack == nullptr) return;
    using Printer = void (*)(const char*);
    using SetPrinter = void (*)(Printer);
    for (const char* setter : {"jack_set_error_function", "jack_set_info_function"}) {
        // A lambda without captures converts to the plain function pointer libjack expects. A
        // setter the library lacks comes back as null and is skipped.
        if (auto set = reinterpret_cast<SetPrinter>(dlsym(jack, setter))) set([](const char*) {});
    }
}

// The caller holds portaudio_mutex().
Result<> ensure_portaudio_locked() {
    // Guarded by portaudio_mutex(). It is set only after Pa_Initialize succeeds, so a failed start
    // is tried again on the next call.
    static bool ready = false;
    if (ready) return success();
    // Both printers must be silenced before Pa_Initialize, because the probing that sets them off
    // happens inside it.
    snd_lib_error_set_handler(&ignore_alsa_message);
    quiet_jack();
    const PaError error = Pa_Initialize();
    if (error != paNoError) return Result<>::failure(ErrorCode::io, portaudio_error_text(error));
    ready = true;
    return success();
}

// Copies the name, or gives none for a negative index, which is how PortAudio says there is no
// such device.
std::optional<std::string> device_name(PaDeviceIndex index) {
    if (index < 0) return std::nullopt;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr || info->name == nullptr) return std::nullopt;
    return std::string(info->name);
}

Result<AudioDeviceList> enumeration_failure(PaError error) {
    return Result<AudioDeviceList>::failure(
        ErrorCode::io, "A backend-specific error has occurred: " + portaudio_error_text(error));
}

// Takes stereo when it can: 32 becomes 2, and 1 stays 1. The caller has already turned away counts
// below 1, which the unsigned result could not hold.
std::uint16_t default_channels(int max_channels) {
    return static_cast<std::uint16_t>(std::min(max_channels, 2));
}

std::optional<AudioDeviceInfo> pick_device(const std::vector<AudioDeviceInfo>& devices,
                                           const std::optional<std::string>& name) {
    const bool want_default = !name || name->empty();
    // The first match wins. Several devices may be marked default, since the mark goes by name,
    // and then the earliest in PortAudio's order is taken.
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& device) {
        return want_default ? device.is_default : device.name == *name;
    });
    if (found == devices.end()) return std::nullopt;
    return *found;
}

// PortAudio's own devices only.
Result<AudioDeviceList> list_portaudio_devices() {
    std::lock_guard lock(portaudio_mutex());
    if (auto started = ensure_portaudio_locked(); !started.ok()) {
        return Result<AudioDeviceList>::failure(
            ErrorCode::io, "A backend-specific error has occurred: " + started.error().text);
    }
    const PaHostApiIndex api = Pa_GetDefaultHostApi();
    // A negative host API index is itself a PaError, so it can be passed on as the error.
    if (api < 0) return enumeration_failure(api);
    const PaHostApiInfo* api_info = Pa_GetHostApiInfo(api);
    if (api_info == nullptr) return enumeration_failure(paInvalidHostApi);

    std::vector<PortAudioDevice> devices;
    for (int i = 0; i < api_info->deviceCount; ++i) {
        // The loop counts within the host API, while Pa_GetDeviceInfo and the stream parameters
        // need PortAudio's global index. A device that cannot be resolved is skipped and the rest
        // are still listed.
        const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
        const PaDeviceInfo* info = index < 0 ? nullptr : Pa_GetDeviceInfo(index);
        if (info == nullptr) continue;
        devices.push_back({index, device_name(index), info->defaultSampleRate, info->maxInputChannels,
                           info->maxOutputChannels});
    }
    // Without a default device the index is negative, the name is absent, and no entry gets marked
    // as default.
    return assemble_device_list(devices, device_name(api_info->defaultInputDevice),
                                device_name(api_info->defaultOutputDevice));
}

}  // namespace

Result<> ensure_portaudio() {
    std::lock_guard lock(portaudio_mutex());
    return ensure_portaudio_locked();
}

AudioDeviceList assemble_device_list(const std::vector<PortAudioDevice>& devices,
                                     const std::optional<std::string>& default_input_name,
                                     const std::optional<std::string>& default_output_name) {
    AudioDeviceList list;
    for (const PortAudioDevice& device : devices) {
        const double rate = device.default_sample_rate;
        // The bounds keep the rounded rate within 32 bits: 4.0e9 lies below 2^32, about 4.29e9.
        // NaN needs the isfinite test because it would pass both comparisons.
        if (!device.name || !std::isfinite(rate) || rate < 1.0 || rate > 4.0e9) continue;
        // Runs once for each direction, so a device with inputs and outputs lands in both lists,
        // and one with neither in none.
        const auto add = [&](std::vector<AudioDeviceInfo>& into, int max_channels,
                             const std::optional<std::string>& default_name) {
            if (max_channels < 1) return;
            // Both names are optionals, but the device's is known to be set here, so an absent
            // default equals nothing.
            into.push_back({*device.name, default_name == device.name,
                            static_cast<std::uint32_t>(std::lround(rate)), default_channels(max_channels),
                            device.index});
        };
        add(list.inputs, device.max_input_channels, default_input_name);
        add(list.outputs, device.max_output_channels, default_output_name);
    }
    return list;
}

Result<AudioDeviceList> list_audio_devices() {
    WYR_TRY(AudioDeviceList list, list_portaudio_devices());
    const bool pulse_plugin = std::any_of(list.inputs.begin(), list.inputs.end(),
                                          [](const AudioDeviceInfo& input) { return input.name == "pulse"; });
    // Without the "pulse" input the sound server is not even asked for its sources.
    if (!pulse_plugin) return list;
    for (ServerSource& source : sound_server_sources()) {
        // Index -1 and the final true tell CaptureStream::open to open the source by name. It is
        // not marked as default, so it is chosen only when asked for by name.
        list.inputs.push_back({std::move(source.pcm), false, source.sample_rate, source.channels, -1, true});
    }
    return list;
}

nlohmann::ordered_json audio_device_list_json(const AudioDeviceList& list) {
    const auto devices_json = [](const std::vector<AudioDeviceInfo>& devices) {
        auto array = nlohmann::ordered_json::array();
        for (const AudioDeviceInfo& device : devices) {
            // Each inner pair starts with a string, so the JSON library makes an object of them,
            // and the ordered type keeps the keys in this order.
            array.push_back({{"name", device.name},
                             {"is_default", device.is_default},
                             {"sample_rate", device.sample_rate},
                             {"channels", device.channels}});
        }
        return array;
    };
    return {{"inputs", devices_json(list.inputs)}, {"outputs", devices_json(list.outputs)}};
}

std::optional<AudioDeviceInfo> find_input_device(const std::optional<std::string>& name) {
    auto list = list_audio_devices();
    // A failed enumeration gives the same answer as a missing device; the error text is dropped
    // here.
    if (!list.ok()) return std::nullopt;
    return pick_device(list.value().inputs, name);
}

std::optional<AudioDeviceInfo> find_output_device(const std::optional<std::string>& name) {
    // Server sources are inputs only, so PortAudio's own list is enough.
    auto list = list_portaudio_devices();
    if (!list.ok()) return std::nullopt;
    return pick_device(list.value().outputs, name);
}

}  // namespace wyr
