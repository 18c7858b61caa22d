/*
 * Checks how raw PortAudio device descriptions become the lists of inputs and outputs. Most tests
 * feed made-up devices to assemble_device_list and so need no sound hardware; the last one asks
 * the running audio server and is skipped without one.
 */
#include "audio_devices.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "audio_server.hpp"

namespace wyr {
namespace {

// Keeps order and duplicates, so the comparisons also cover the order of the list.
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

TEST(AudioDeviceList, MarksEveryDeviceThatBearsTheDefaultsName) {
    // The last two numbers are the input and output channel counts. The third device has no
    // outputs and must therefore be missing from the output list.
    const std::vector<PortAudioDevice> devices = {
        {0, "USB Audio CODEC", 48000, 2, 2},
        {1, "HDA Intel", 44100, 2, 8},
        {2, "USB Audio CODEC", 48000, 1, 0},
    };
    // The defaults are given by name only, so two inputs with the same name cannot be told apart
    // and both are marked.
    const AudioDeviceList list = assemble_device_list(devices, "USB Audio CODEC", "HDA Intel");
    EXPECT_EQ(names(list.inputs),
              (std::vector<std::string>{"USB Audio CODEC", "HDA Intel", "USB Audio CODEC"}));
    EXPECT_EQ(default_names(list.inputs), (std::vector<std::string>{"USB Audio CODEC", "USB Audio CODEC"}));
    EXPECT_EQ(names(list.outputs), (std::vector<std::string>{"USB Audio CODEC", "HDA Intel"}));
    EXPECT_EQ(default_names(list.outputs), (std::vector<std::string>{"HDA Intel"}));
    // The index is the device's own number, which still distinguishes inputs that share a name.
    EXPECT_EQ(list.inputs[2].index, 2);
}

TEST(AudioDeviceList, LeavesOutDevicesWhoseDescriptionCannotBeRead) {
    const std::vector<PortAudioDevice> devices = {
        {0, std::nullopt, 48000, 2, 2},  // no name
        {1, "unplugged", 0, 2, 2},       // no default rate
        {2, "broken", std::nan(""), 2, 2},
        {3, "ok", 48000, 2, 2},
    };
    // The default input named here is itself left out for its zero rate. The mark must not move to
    // another device, so no input is marked.
    const AudioDeviceList list = assemble_device_list(devices, "unplugged", std::nullopt);
    EXPECT_EQ(names(list.inputs), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(names(list.outputs), (std::vector<std::string>{"ok"}));
    EXPECT_TRUE(default_names(list.inputs).empty());
}

TEST(AudioDeviceList, AMachineWithoutCaptureDevicesHasNoInputs) {
    // Zero input channels keep the speaker out of the inputs. Comparing the JSON as text also
    // fixes the order of its keys.
    const AudioDeviceList list = assemble_device_list({{0, "speaker", 48000, 0, 2}}, std::nullopt, "speaker");
    EXPECT_TRUE(list.inputs.empty());
    EXPECT_EQ(
        audio_device_list_json(list).dump(),
        R"({"inputs":[],"outputs":[{"name":"speaker","is_default":true,"sample_rate":48000,"channels":2}]})");
}

TEST(AudioDeviceList, OpensInStereoWhenTheDeviceCanAndInMonoOtherwise) {
    // Channels are capped at two, so 32 become 2 and 1 stays 1. The fractional rate 11025.4
    // becomes the whole number 11025.
    const AudioDeviceList list = assemble_device_list(
        {{0, "pulse", 44100, 32, 32}, {1, "mono codec", 11025.4, 1, 1}}, "pulse", "pulse");
    ASSERT_EQ(list.inputs.size(), 2u);
    EXPECT_EQ(list.inputs[0].channels, 2);
    EXPECT_EQ(list.inputs[1].channels, 1);
    EXPECT_EQ(list.inputs[1].sample_rate, 11025u);
}

TEST(AudioDeviceList, ListsTheAudioServersDevices) {
    SKIP_WITHOUT_AUDIO_SERVER();
    // PortAudio has to be initialised before the devices are listed.
    ASSERT_TRUE(ensure_portaudio().ok());
    ASSERT_TRUE(ensure_portaudio().ok());  // once is enough; again is harmless
    const auto listed = list_audio_devices();
    ASSERT_TRUE(listed.ok()) << listed.error().text;
    const AudioDeviceList& list = listed.value();
    // ALSA's view of PulseAudio: its plugin device and the default that leads to it.
    EXPECT_THAT(names(list.inputs), ::testing::IsSupersetOf({"pulse", "default"}));
    // Both "pulse" and "default" are listed, but only the one with the default's name may be
    // marked.
    EXPECT_EQ(default_names(list.inputs), (std::vector<std::string>{"default"}));
    EXPECT_EQ(default_names(list.outputs), (std::vector<std::string>{"default"}));
    for (const auto& device : list.inputs) {
        EXPECT_GE(device.sample_rate, 8000u) << device.name;
        EXPECT_EQ(device.channels, 2) << device.name;
    }

    // No name and an empty name both have to lead to the default device.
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
