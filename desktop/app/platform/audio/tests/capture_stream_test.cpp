#include "capture_stream.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_devices.hpp"
#include "audio_server.hpp"
#include "child_process.hpp"
#include "playback_stream.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<CaptureStream> open_capture(const std::optional<std::string>& device, ChannelChoice channel) {
    auto opened = CaptureStream::open(device, channel);
    if (auto* error = std::get_if<std::string>(&opened)) {
        ADD_FAILURE() << *error;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<CaptureStream>>(opened));
}

std::shared_ptr<GatedPlayback> tone(double hz, float amplitude, double seconds, std::uint32_t rate) {
    auto playback = std::make_shared<GatedPlayback>();
    playback->samples.resize(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < playback->samples.size(); ++i) {
        playback->samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
    }
    return playback;
}

// Power of `samples` at `hz` (Goertzel).
double power_at(const std::vector<float>& samples, double hz, std::uint32_t rate) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double previous = 0, before = 0;
    for (float s : samples) {
        const double current = s + coefficient * previous - before;
        before = previous;
        previous = current;
    }
    return previous * previous + before * before - coefficient * previous * before;
}

double dominant_frequency(const std::vector<float>& samples, std::uint32_t rate) {
    double best_hz = 0, best_power = -1;
    for (double hz = 100; hz <= 5000; hz += 5) {
        if (const double power = power_at(samples, hz, rate); power > best_power) {
            best_power = power;
            best_hz = hz;
        }
    }
    return best_hz;
}

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Half a second of what the stream captures once sound arrives, skipping its first tenth of a
// second; empty when no sound comes within `limit`.
std::vector<float> capture_after_onset(CaptureStream& capture, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::size_t skip = capture.sample_rate() / 10, keep = capture.sample_rate() / 2;
    std::vector<float> kept, chunk;
    std::size_t since_onset = 0;
    bool heard = false;
    while (kept.size() < keep && std::chrono::steady_clock::now() < deadline) {
        if (capture.read(chunk, 100ms) == CaptureStream::Read::timeout) continue;
        for (float s : chunk) {
            heard = heard || std::fabs(s) > 0.1f;
            if (heard && since_onset++ >= skip && kept.size() < keep) kept.push_back(s);
        }
    }
    return kept.size() == keep ? kept : std::vector<float>{};
}

// A PulseAudio daemon of the test's own, with one null sink, that the test can end under a
// running stream without disturbing the tests that share the suite's server.
class DoomedServer {
public:
    DoomedServer() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wyr_doomed_audio.XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        // A daemon starting beside other tests' daemons on a busy machine now and then gives up;
        // what it said is kept for the failure message.
        for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
            started_ =
                run("HOME=" + folder_ + " pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-level=error" +
                    " --load='module-native-protocol-unix auth-anonymous=1 socket=" + folder_ + "/native'" +
                    " --load='module-null-sink sink_name=doomed' 2>>" + folder_ + "/daemon.log");
        }
    }
    ~DoomedServer() {
        stop();
        std::filesystem::remove_all(folder_);
    }
    bool started() const { return started_; }
    std::string log() const {
        std::ifstream file(folder_ + "/daemon.log");
        return {std::istreambuf_iterator<char>(file), {}};
    }
    std::string address() const { return "unix:" + folder_ + "/native"; }
    void stop() { run("pulseaudio --kill 2>/dev/null"); }

private:
    bool run(const std::string& command) const {
        return ::system(("PULSE_RUNTIME_PATH=" + folder_ + " " + command).c_str()) == 0;
    }
    std::string folder_;
    bool started_ = false;
};

// Points the process's PulseAudio clients at `address` while it lives.
class ScopedPulseServer {
public:
    explicit ScopedPulseServer(const std::string& address) {
        if (const char* value = ::getenv("PULSE_SERVER")) saved_ = value;
        ::setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ScopedPulseServer() {
        if (saved_) {
            ::setenv("PULSE_SERVER", saved_->c_str(), 1);
        } else {
            ::unsetenv("PULSE_SERVER");
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST(CaptureStream, AnUnknownDeviceIsNotFound) {
    auto opened = CaptureStream::open("no such input device", ChannelChoice::first);
    ASSERT_TRUE(std::holds_alternative<std::string>(opened));
    EXPECT_EQ(std::get<std::string>(opened), "audio input device not found");
}

TEST(CaptureStream, HearsAToneThatIsPlayedIntoTheServer) {
    SKIP_WITHOUT_AUDIO_SERVER();
    // The test server's default input is the monitor of its default output.
    auto capture = open_capture(std::nullopt, ChannelChoice::mix);
    ASSERT_TRUE(capture);
    EXPECT_GE(capture->sample_rate(), 8000u);
    EXPECT_EQ(capture->channels(), 2);

    const auto output = find_output_device(std::nullopt);
    ASSERT_TRUE(output.has_value());
    auto playback = tone(1000, 0.5f, 6, output->sample_rate);
    auto opened = PlaybackStream::open(std::nullopt, playback);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PlaybackStream>>(opened))
        << std::get<std::string>(opened);
    playback->gate_open = true;

    const std::vector<float> heard = capture_after_onset(*capture, 5s);
    ASSERT_FALSE(heard.empty()) << "no sound reached the input";
    EXPECT_NEAR(dominant_frequency(heard, capture->sample_rate()), 1000, 5);
    // Loose enough for a buffer lost on a busy machine, tight enough for a wrong scale or mix.
    EXPECT_NEAR(rms(heard), 0.5 / std::numbers::sqrt2, 0.05);
    EXPECT_GT(playback->position.load(), 0u);
    EXPECT_EQ(capture->overruns(), 0u);
    EXPECT_FALSE(capture->failure().has_value());
    EXPECT_FALSE(std::get<std::unique_ptr<PlaybackStream>>(opened)->failure().has_value());
}

TEST(CaptureStream, AnInputByNameAndItsChannelChoice) {
    SKIP_WITHOUT_AUDIO_SERVER();
    auto capture = open_capture("pulse", ChannelChoice::second);
    ASSERT_TRUE(capture);
    std::vector<float> chunk;
    // The null sink's monitor delivers (silent) audio as soon as the stream runs.
    EXPECT_EQ(capture->read(chunk, 3s), CaptureStream::Read::samples);
    EXPECT_FALSE(chunk.empty());
    EXPECT_LE(chunk.size(), 4800u);
}

// A particular source of the sound server, picked by its listed name: the monitor of the sink
// "wyr_air_a", into which pacat plays a tone, while the default output stays silent.
TEST(CaptureStream, APickedSoundServerSourceHearsWhatIsPlayedIntoItsSink) {
    SKIP_WITHOUT_AUDIO_SERVER();
    auto capture = open_capture("pulse:wyr_air_a.monitor", ChannelChoice::first);
    ASSERT_TRUE(capture);
    constexpr std::uint32_t kRate = 48000;
    const auto played = tone(1500, 0.5f, 4, kRate);
    const std::string raw(reinterpret_cast<const char*>(played->samples.data()), played->samples.size() * sizeof(float));
    std::thread pacat([&raw] {
        (void)run_child({"pacat", "-d", "wyr_air_a", "--format=float32le", "--rate=48000", "--channels=1"}, raw,
                        std::chrono::seconds(10));
    });
    const std::vector<float> heard = capture_after_onset(*capture, 3s);
    pacat.join();
    ASSERT_FALSE(heard.empty()) << "no sound reached the picked source";
    EXPECT_NEAR(dominant_frequency(heard, capture->sample_rate()), 1500, 5);
    EXPECT_NEAR(rms(heard), 0.5 / std::numbers::sqrt2, 0.05);
}

TEST(CaptureStream, ReportsOnceThatTheServerWentAway) {
    SKIP_WITHOUT_AUDIO_SERVER();
    DoomedServer server;
    ASSERT_TRUE(server.started()) << server.log();
    std::unique_ptr<CaptureStream> capture;
    {
        // The ALSA plugin connects when the stream opens: only the opening needs the address.
        ScopedPulseServer redirect(server.address());
        capture = open_capture(std::nullopt, ChannelChoice::first);
    }
    ASSERT_TRUE(capture);
    std::vector<float> chunk;
    // Its idle null sink delivers its first block after two seconds; PortAudio reliably notices
    // a server that goes away once audio flows.
    ASSERT_EQ(capture->read(chunk, 6s), CaptureStream::Read::samples);
    EXPECT_FALSE(capture->failure().has_value());

    server.stop();
    std::optional<std::string> failure;
    for (int i = 0; i < 100 && !failure; ++i) {
        capture->read(chunk, 50ms);
        failure = capture->failure();
    }
    ASSERT_TRUE(failure.has_value()) << "the stream's end went unnoticed";
    EXPECT_EQ(*failure, "the device stopped the stream");
    EXPECT_FALSE(capture->failure().has_value());  // told once
    // What the ring still held when the stream stopped can be read; nothing comes after it.
    bool drained = false;
    for (int i = 0; i < 100 && !drained; ++i)
        drained = capture->read(chunk, 50ms) == CaptureStream::Read::timeout;
    EXPECT_TRUE(drained);
}

}  // namespace
}  // namespace wyr
