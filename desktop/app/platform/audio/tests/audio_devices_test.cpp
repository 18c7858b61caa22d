/*
 * Checks how raw PortAudio device descriptions become the input and output lists, and how pactl's
 * listing becomes sound-server sources. Most tests feed hand-written descriptions to
 * assemble_device_list() or parse_short_sources() and need no hardware. The last one asks the real
 * PortAudio layer and is skipped unless the test audio server's environment variable is set.
 */
#include "audio_devices.hpp"
#include "sound_server_sources.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "audio_server.hpp"

namespace wyr {
namespace {

std::vector<std::string> names(const std::vector<AudioDeviceInfo>& devices) {
    std::vector<std::string> out;
    for (const auto& device : devices) out.push_back(device.name);
    return out;
}

std::vector<std::string> default_names(const std::vector<AudioDeviceInfo>& devices) {
    std::vector<std::string> out;
    for (const auto& device : devices) {
        if (device.is_default) out.push_back(device.name);
    }
    return out;
}

// Defaults are matched by name, so both inputs called "USB Audio CODEC" are marked and only their
// indexes, 0 and 2, tell them apart. The device at index 2 has no output channels and therefore
// appears among the inputs alone.
TEST(AudioDeviceList, MarksEveryDeviceThatBearsTheDefaultsName) {
    const std::vector<PortAudioDevice> devices = {
        {0, "USB Audio CODEC", 48000, 2, 2},
        {1, "HDA Intel", 44100, 2, 8},
        {2, "USB Audio CODEC", 48000, 1, 0},
    };
    const AudioDeviceList list = assemble_device_list(devices, "USB Audio CODEC", "HDA Intel");
    EXPECT_EQ(names(list.inputs),
              (std::vector<std::string>{"USB Audio CODEC", "HDA Intel", "USB Audio CODEC"}));
    EXPECT_EQ(default_names(list.inputs), (std::vector<std::string>{"USB Audio CODEC", "USB Audio CODEC"}));
    EXPECT_EQ(names(list.outputs), (std::vector<std::string>{"USB Audio CODEC", "HDA Intel"}));
    EXPECT_EQ(default_names(list.outputs), (std::vector<std::string>{"HDA Intel"}));
    EXPECT_EQ(list.inputs[2].index, 2);
}

// A missing name, a zero rate and a NaN rate each exclude a device from both lists. The default
// input named here is itself excluded, so no remaining input may be marked as default.
TEST(AudioDeviceList, LeavesOutDevicesWhoseDescriptionCannotBeRead) {
    const std::vector<PortAudioDevice> devices = {
        {0, std::nullopt, 48000, 2, 2},  // no name
        {1, "unplugged", 0, 2, 2},       // no default rate
        {2, "broken", std::nan(""), 2, 2},
        {3, "ok", 48000, 2, 2},
    };
    const AudioDeviceList list = assemble_device_list(devices, "unplugged", std::nullopt);
    EXPECT_EQ(names(list.inputs), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(names(list.outputs), (std::vector<std::string>{"ok"}));
    EXPECT_TRUE(default_names(list.inputs).empty());
}

// Also pins the JSON text exactly, including the key order and an empty array, rather than a
// missing key, for the absent inputs.
TEST(AudioDeviceList, AMachineWithoutCaptureDevicesHasNoInputs) {
    const AudioDeviceList list = assemble_device_list({{0, "speaker", 48000, 0, 2}}, std::nullopt, "speaker");
    EXPECT_TRUE(list.inputs.empty());
    EXPECT_EQ(
        audio_device_list_json(list).dump(),
        R"({"inputs":[],"outputs":[{"name":"speaker","is_default":true,"sample_rate":48000,"channels":2}]})");
}

// The channel count is capped at two, so 32 becomes 2 while 1 stays 1, and the fractional rate
// 11025.4 becomes the whole number 11025.
TEST(AudioDeviceList, OpensInStereoWhenTheDeviceCanAndInMonoOtherwise) {
    const AudioDeviceList list = assemble_device_list(
        {{0, "pulse", 44100, 32, 32}, {1, "mono codec", 11025.4, 1, 1}}, "pulse", "pulse");
    ASSERT_EQ(list.inputs.size(), 2u);
    EXPECT_EQ(list.inputs[0].channels, 2);
    EXPECT_EQ(list.inputs[1].channels, 1);
    EXPECT_EQ(list.inputs[1].sample_rate, 11025u);
}

// Of the six lines, three survive: index 3 is refused for the comma and equals sign in its name,
// index 4 has three fields instead of the four needed, and the blank line has one.
TEST(SoundServerSources, ReadsPactlsShortListAndLeavesOutNamesAlsaCouldMisread) {
    const std::string listed =
        "0\talsa_input.usb-Burr-Brown_CODEC-00.analog-stereo\tmodule-alsa-card.c\ts16le 2ch 48000Hz\tSUSPENDED\n"
        "1\twyr_air_a.monitor\tmodule-null-sink.c\tfloat32le 1ch 44100Hz\tRUNNING\n"
        "2\tsurround.monitor\tmodule-null-sink.c\ts16le 6ch 44100Hz\tIDLE\n"
        "3\tbad,name=x\tmodule-null-sink.c\ts16le 2ch 44100Hz\tIDLE\n"
        "4\tno_spec\tmodule-null-sink.c\n"
        "\n";
    const std::vector<ServerSource> sources = parse_short_sources(listed);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].pcm, "pulse:alsa_input.usb-Burr-Brown_CODEC-00.analog-stereo");
    EXPECT_EQ(sources[0].sample_rate, 48000u);
    EXPECT_EQ(sources[0].channels, 2);
    EXPECT_EQ(sources[1].pcm, "pulse:wyr_air_a.monitor");
    EXPECT_EQ(sources[1].channels, 1);
    EXPECT_EQ(sources[2].channels, 2) << "opened in stereo at most, as the other devices";
}

// Expects the names that the test server's setup provides, so a renamed sink there has to be
// renamed here too. The input names are checked as a subset, which lets the machine list further
// devices, but the default must be exactly one entry per direction.
TEST(AudioDeviceList, ListsTheAudioServersDevices) {
    SKIP_WITHOUT_AUDIO_SERVER();
    ASSERT_TRUE(ensure_portaudio().ok());
    ASSERT_TRUE(ensure_portaudio().ok());  // once is enough; again is harmless
    const auto listed = list_audio_devices();
    ASSERT_TRUE(listed.ok()) << listed.error().text;
    const AudioDeviceList& list = listed.value();
    // ALSA's view of PulseAudio: its plugin device and the default that leads to it, then each
    // of the server's sources through the plugin.
    EXPECT_THAT(names(list.inputs), ::testing::IsSupersetOf({"pulse", "default", "pulse:wyr_test.monitor",
                                                              "pulse:wyr_air_a.monitor", "pulse:wyr_air_b.monitor"}));
    EXPECT_EQ(default_names(list.inputs), (std::vector<std::string>{"default"}));
    EXPECT_EQ(default_names(list.outputs), (std::vector<std::string>{"default"}));
    for (const auto& device : list.inputs) {
        EXPECT_GE(device.sample_rate, 8000u) << device.name;
        EXPECT_EQ(device.channels, 2) << device.name;
    }

    // An absent name and an empty one must both lead to the default input.
    for (const std::optional<std::string>& name :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        const auto input = find_input_device(name);
        ASSERT_TRUE(input.has_value());
        EXPECT_EQ(input->name, "default");
    }
    const auto pulse = find_output_device("pulse");
    ASSERT_TRUE(pulse.has_value());
    EXPECT_EQ(pulse->name, "pulse");
    EXPECT_FALSE(find_input_device("Pulse").has_value());  // names match byte for byte
}

}  // namespace
}  // namespace wyr
