// A beacon and a burst of every level played into a real sound server at 48 kHz, captured from
// its monitor, resampled to 12 kHz as the receive engine does, and decoded. Runs only inside
// scripts/with-pulseaudio.sh, which says so in WYR_AUDIO_SERVER.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "link_test_signals.hpp"
#include "qv/waterfall.hpp"
#include "wyr/link/beacon.hpp"
#include "wyr/link/burst_rx.hpp"

extern char** environ;

using namespace wyr::link;
using namespace wyr::link::test;

namespace {

constexpr int kUpsampling = 4;

// 12 kHz to 48 kHz: zeros stuffed between the samples, then a windowed-sinc low-pass at 6 kHz.
std::vector<float> to_48k(const std::vector<float>& x) {
    constexpr int kHalf = 64;
    std::vector<double> h(2 * kHalf + 1);
    for (int i = -kHalf; i <= kHalf; ++i) {
        const double t = double(i) / kUpsampling;
        const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        h[i + kHalf] = sinc * (0.5 + 0.5 * std::cos(std::numbers::pi * i / (kHalf + 1)));
    }
    std::vector<float> out(x.size() * kUpsampling);
    for (std::size_t n = 0; n < out.size(); ++n) {
        double sum = 0.0;
        for (int i = -kHalf; i <= kHalf; ++i) {
            const auto m = static_cast<std::ptrdiff_t>(n) - i;
            if (m < 0 || m % kUpsampling != 0 || std::size_t(m / kUpsampling) >= x.size()) continue;
            sum += h[i + kHalf] * x[std::size_t(m / kUpsampling)];
        }
        out[n] = static_cast<float>(sum);
    }
    return out;
}

// Starts a program with its standard output into `output` (or /dev/null); returns its pid.
pid_t spawn(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<float> read_floats(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> out(std::filesystem::file_size(file) / sizeof(float));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
    return out;
}

}  // namespace

TEST(LinkSoundPath, ABeaconAndABurstOfEveryLevelSurviveTheSoundServer) {
    if (std::getenv("WYR_AUDIO_SERVER") == nullptr) {
        GTEST_SKIP() << "needs the test audio server: run it through scripts/with-pulseaudio.sh (./test.sh does)";
    }
    const auto dir = std::filesystem::temp_directory_path() / ("wyr-link-sound-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string sink = "wyr_link_" + std::to_string(getpid());
    // A sink of our own at 48 kHz, so that the server resamples nothing on the way. Stereo like the
    // server's other sinks: tests beside this one list every device and expect two channels; the
    // mono signal goes out on both and comes back as their mean.
    const pid_t load = spawn({"pactl", "load-module", "module-null-sink", "sink_name=" + sink, "rate=48000", "channels=2"},
                             (dir / "module").string());
    ASSERT_EQ(wait_for(load), 0);

    const BeaconMsg beacon{BeaconType::Cq, 0, 5, 0, "K1ABC", "FN42"};
    std::vector<float> air(1200, 0.0f);
    const auto append = [&](const std::vector<float>& signal) {
        air.insert(air.end(), signal.begin(), signal.end());
        air.insert(air.end(), 1800, 0.0f);
    };
    append(*modulate_beacon(beacon, 1500.0));
    for (std::uint8_t level = 0; level < 6; ++level) append(burst_of(level, payload_bytes(60, level)));
    for (float& v : air) v *= 0.5f;
    const auto play = to_48k(air);
    {
        std::ofstream out(dir / "play.f32", std::ios::binary);
        out.write(reinterpret_cast<const char*>(play.data()), static_cast<std::streamsize>(play.size() * sizeof(float)));
    }
    const std::vector<std::string> format = {"--rate=48000", "--channels=1", "--format=float32le"};
    std::vector<std::string> record = {"parec", "-d", sink + ".monitor", "--latency-msec=20"};
    record.insert(record.end(), format.begin(), format.end());
    const auto capture = dir / "capture.f32";
    const pid_t recorder = spawn(record, capture.string());
    ASSERT_GT(recorder, 0);
    // parec connects a while after it starts, longer on a busy machine: play only once its
    // capture runs, or the beacon at the start is lost. The monitor gives silence until then.
    for (int wait = 0; wait < 1000; ++wait) {
        std::error_code error;
        if (std::filesystem::file_size(capture, error) >= 48000 * sizeof(float) / 20 && !error) break;
        usleep(10000);
    }
    std::vector<std::string> player = {"paplay", "-d", sink, "--raw"};
    player.insert(player.end(), format.begin(), format.end());
    player.push_back((dir / "play.f32").string());
    const int played = wait_for(spawn(player));
    // What is still in the server's buffers reaches the monitor within a moment.
    usleep(500000);
    kill(recorder, SIGINT);
    wait_for(recorder);
    std::ifstream module_file(dir / "module");
    std::string module;
    std::getline(module_file, module);
    wait_for(spawn({"pactl", "unload-module", module}));
    ASSERT_EQ(played, 0);

    const auto captured = read_floats(capture);
    std::filesystem::remove_all(dir);
    ASSERT_GT(captured.size(), play.size() / 2);
    qv::Resampler resampler(48000);
    const auto heard = resampler.process(captured);

    const auto beacons = detect_beacons(heard, 0, heard.size(), 6);
    ASSERT_EQ(beacons.size(), 1u);
    EXPECT_EQ(beacons[0].message, beacon);
    EXPECT_NEAR(beacons[0].freq_hz, 1500.0, 1.0);

    std::array<bool, 6> received{};
    for (const std::size_t start : find_bursts(heard, 12)) {
        const auto result = receive_burst(heard, {static_cast<std::int64_t>(start), 300});
        const auto* rx = std::get_if<BurstRx>(&result);
        if (rx == nullptr || rx->header.level > 5) continue;
        EXPECT_EQ(rx->payload, payload_bytes(60, rx->header.level)) << int(rx->header.level);
        EXPECT_NEAR(rx->offset_hz, 0.0, 1.0);
        received[rx->header.level] = true;
    }
    for (std::size_t level = 0; level < 6; ++level) EXPECT_TRUE(received[level]) << "level " << level;
}
