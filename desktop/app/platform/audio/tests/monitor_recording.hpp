#pragma once
// What the test audio server's null sink "wyr_test" plays, recorded from its monitor by parec.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace wyr::testing {

inline constexpr int kMonitorRate = 44100;

// What the null sink plays, recorded from its monitor as 16-bit mono samples.
class MonitorRecording {
public:
    explicit MonitorRecording(const std::filesystem::path& file) : file_(file) {
        // parec writes the raw stream to its standard output, which goes to the file.
        const char* argv[] = {"parec",
                              "-d",
                              "wyr_test.monitor",
                              "--rate=44100",
                              "--channels=1",
                              "--format=s16le",
                              "--latency-msec=20",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        started_ = ::posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~MonitorRecording() { stop(); }
    void stop() {
        if (!started_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        started_ = false;
    }
    std::vector<float> samples() const {
        std::ifstream in(file_, std::ios::binary);
        std::vector<float> out;
        std::int16_t s;
        while (in.read(reinterpret_cast<char*>(&s), 2)) out.push_back(s / 32768.0f);
        return out;
    }
    // sox's figures of the recording ("RMS     amplitude", "Length (seconds)").
    std::string sox_stat() const {
        const std::string command =
            "sox -t raw -r 44100 -e signed -b 16 -c 1 '" + file_.string() + "' -n stat 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        std::string text;
        char buffer[256];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
        return text;
    }

private:
    std::filesystem::path file_;
    pid_t pid_ = 0;
    bool started_ = false;
};

}  // namespace wyr::testing
