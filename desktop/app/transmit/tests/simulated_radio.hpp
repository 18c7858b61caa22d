/*
 * Plays a radio on one end of a socat pseudo-terminal pair so that serial code can be tested over
 * a real device path. PtyPair starts socat and waits for its two links; SimulatedRadio opens one
 * of them and answers from its own thread. Bytes are gathered until a whole command is there, then
 * go to text(), civ() or legacy() by dialect, which change the state or send a reply. State and
 * misbehaviour switches are atomics, so a test may read or set them while the thread runs. The
 * pair must be ready before a radio is made on it.
 */
#pragma once
// A radio on the far end of a pseudo-terminal pair made by socat, for the tests of the serial
// back end over a real port. It holds frequency, mode and transmit state, answers each dialect's
// commands, and can misbehave as real buses and radios do: CI-V echo, frames for other stations,
// unsolicited reports, garbage, silence.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "wyr/wire/serial_cat.hpp"

// POSIX leaves this declaration to the program. It hands the test's own environment on to socat.
extern char** environ;

namespace wyr::transmit::testing {

// Two linked pseudo-terminals: the program opens `rig_end()`, the radio `radio_end()`.
class PtyPair {
public:
    // Returns as soon as both links exist and waits about two seconds at most (200 times 10 ms).
    // On failure stop() sets pid_ to -1, which is what ready() reports.
    PtyPair() {
        // Process id and counter together keep pairs apart, both within one test program and
        // between programs running at once.
        folder_ = std::filesystem::temp_directory_path() /
                  ("wyr-pty-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(folder_);
        // Raw without echo passes every byte through unchanged. The link gives a path known in
        // advance, as the system picks the terminal's own number.
        const std::string radio = "pty,raw,echo=0,link=" + radio_end();
        const std::string rig = "pty,raw,echo=0,link=" + rig_end();
        const char* argv[] = {"socat", radio.c_str(), rig.c_str(), nullptr};
        // A failed spawn leaves pid_ unspecified, so it is set to -1, which also skips the wait
        // below.
        if (::posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            if (std::filesystem::exists(radio_end()) && std::filesystem::exists(rig_end())) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop();
    }
    ~PtyPair() {
        stop();
        std::filesystem::remove_all(folder_);
    }
    // A copy would stop the same process and remove the same folder a second time.
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    static bool socat_installed() { return std::system("command -v socat >/dev/null 2>&1") == 0; }
    bool ready() const { return pid_ > 0; }
    std::string radio_end() const { return (folder_ / "radio").string(); }
    std::string rig_end() const { return (folder_ / "rig").string(); }
    // Ends socat, as if the cable were pulled.
    void stop() {
        // Makes repeated calls harmless, such as a test's own stop() followed by the destructor.
        // It also keeps -1 away from kill, where it would signal every process the user may
        // signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    static inline int counter_ = 0;
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

class SimulatedRadio {
public:
    SimulatedRadio(const std::string& path, wire::CatDialect dialect, std::uint8_t civ_address = 0x94)
        : dialect_(dialect), civ_address_(static_cast<char>(civ_address)) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Raw mode on the radio's own side: a terminal in its usual mode would treat some bytes as
        // control characters, among them 0x03, which is the CI-V frequency request.
        termios settings{};
        ::tcgetattr(fd_, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(fd_, TCSANOW, &settings);
        thread_ = std::thread([this] { run(); });
    }
    ~SimulatedRadio() {
        stop_ = true;
        // The thread reads from fd_, so it must end before the close. It looks at stop_ about
        // every 20 ms.
        thread_.join();
        ::close(fd_);
    }
    SimulatedRadio(const SimulatedRadio&) = delete;
    SimulatedRadio& operator=(const SimulatedRadio&) = delete;

    std::atomic<std::uint64_t> freq_hz{14'074'000};
    std::atomic<bool> transmitting{false};
    std::atomic<bool> data_mode{false};
    // Misbehaviour, before every answer.
    std::atomic<bool> echoes{false};       // CI-V: our own frame comes back first
    std::atomic<int> foreign_frames{0};    // CI-V: frames between other stations
    std::atomic<bool> unsolicited{false};  // text: an auto-information report first
    std::atomic<bool> garbage{false};      // text: line noise ended by ";"
    std::atomic<bool> silent{false};       // answers nothing
    // Counts every complete command, including those that silence or a foreign CI-V address leaves
    // unanswered.
    std::atomic<int> commands_seen{0};

private:
    void run() {
        // Keeps the start of a command between reads when it arrives in pieces.
        std::string pending;
        while (!stop_) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            char chunk[256];
            ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got <= 0) {
                // After a hang-up poll returns at once each time; the pause keeps the loop from
                // spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pending.append(chunk, static_cast<std::size_t>(got));
            take_commands(pending);
        }
    }

    // The result is dropped on purpose, since writes fail once the pair is stopped. The "!" is
    // there because some compilers warn about an unused result despite a plain cast to void.
    void send(const std::string& bytes) { (void)!::write(fd_, bytes.data(), bytes.size()); }

    void take_commands(std::string& pending) {
        for (;;) {
            std::size_t length = 0;
            if (dialect_ == wire::CatDialect::yaesu_legacy) {
                // Legacy commands have no end mark, just a fixed length: of 7 pending bytes 5 are
                // taken and 2 wait.
                length = pending.size() >= 5 ? 5 : 0;
            } else {
                auto end = pending.find(dialect_ == wire::CatDialect::icom ? '\xFD' : ';');
                length = end == std::string::npos ? 0 : end + 1;
            }
            if (length == 0) return;
            std::string command = pending.substr(0, length);
            pending.erase(0, length);
            ++commands_seen;
            // The command is used up without being carried out, so keying a silent radio leaves
            // transmitting as it was.
            if (silent) continue;
            switch (dialect_) {
                case wire::CatDialect::icom:
                    civ(command);
                    break;
                case wire::CatDialect::yaesu_legacy:
                    legacy(command);
                    break;
                default:
                    text(command.substr(0, command.size() - 1));
            }
        }
    }

    // Pads with zeros: 14074000 with a count of 11 gives "00014074000". The min keeps the padding
    // from going negative when the number is longer than count, and such a number is returned
    // whole.
    static std::string digits(std::uint64_t value, int count) {
        std::string text = std::to_string(value);
        return std::string(count - std::min<int>(count, text.size()), '0') + text;
    }

    // Takes 0 to 99 and puts one decimal digit in each half of the byte: 74 becomes 0x74.
    static char bcd(std::uint64_t two_digits) {
        return static_cast<char>((two_digits / 10) << 4 | two_digits % 10);
    }

    // The order of the tests matters. A bare FA or TX is a question for yaesu and must be caught
    // before the branches that set the frequency or key the transmitter.
    void text(const std::string& command) {
        const bool yaesu = dialect_ == wire::CatDialect::yaesu;
        std::string reply;
        if (command == "IF") {
            // Kenwood reports USB with data on as USB; an Elecraft in DATA mode reports 6.
            const char mode = data_mode && dialect_ == wire::CatDialect::elecraft ? '6' : '2';
            reply = "IF" + digits(freq_hz, 11) + std::string(15, '0') + (transmitting ? '1' : '0') + mode +
                    "0000;";
        } else if (command == "FA" && yaesu) {
            reply = "FA" + digits(freq_hz, 9) + ";";
        } else if (command.starts_with("FA")) {
            freq_hz = std::stoull(command.substr(2));
        } else if (command == "MD0" && yaesu) {
            reply = std::string("MD0") + (data_mode ? 'C' : '2') + ";";
        } else if (command == "MD0C" || command == "MD6" || command == "DA1") {
            // Each of these commands sets the same flag, but the reports differ: yaesu then shows
            // C, elecraft 6, and kenwood still 2.
            data_mode = true;
        } else if (command == "TX" && yaesu) {
            reply = std::string("TX") + (transmitting ? '1' : '0') + ";";
        } else if (command == "TX" || command == "TX1") {
            transmitting = true;
        } else if (command == "RX" || command == "TX0") {
            transmitting = false;
        }
        // Settings and unknown commands get no reply, and so no noise or unasked report either.
        if (reply.empty()) return;
        if (garbage) send("\x13#@!;");
        if (unsolicited) send("FA00003573000;");
        send(reply);
    }

    void civ(const std::string& frame) {
        // FE FE to from command... FD
        if (frame.size() < 6 || frame[2] != civ_address_) return;
        // The echo comes ahead of everything else, as on a shared bus where the sender hears its
        // own frame.
        if (echoes) send(frame);
        for (int i = 0; i < foreign_frames; ++i)
            send(std::string("\xFE\xFE\xE0\x98\x03\x00\x00\x00\x07\x00\xFD", 11));
        // Removes the four header bytes and the final FD: FE FE 94 E0 03 FD leaves just 03.
        const std::string body = frame.substr(4, frame.size() - 5);
        const std::string to_us = std::string("\xFE\xFE\xE0", 3) + civ_address_;
        const std::string ok = to_us + "\xFB\xFD";
        if (body == "\x03") {
            std::string bytes;
            // Five BCD bytes, lowest pair first: 14,074,000 gives 00 40 07 14 00.
            for (std::uint64_t rest = freq_hz; bytes.size() < 5; rest /= 100) bytes += bcd(rest % 100);
            send(to_us + "\x03" + bytes + "\xFD");
        } else if (body == "\x04") {
            send(to_us + "\x04\x01\x01\xFD");
        } else if (body == "\x1A\x06") {
            // The zero byte is built as a one-character string because a literal "\0" would append
            // nothing.
            send(to_us + "\x1A\x06" + (data_mode ? "\x01" : std::string(1, '\0')) + "\xFD");
        } else if (body == std::string("\x1C\x00", 2)) {
            send(to_us + std::string("\x1C\x00", 2) + (transmitting ? "\x01" : std::string(1, '\0')) +
                 "\xFD");
        } else if (body.starts_with("\x05")) {
            std::uint64_t hz = 0;
            // Reads the pairs from the last, highest one down: 00 40 07 07 00 builds up 0, 7, 707,
            // 70,740 and then 7,074,000.
            for (int i = 4; i >= 0; --i) {
                const auto byte = static_cast<unsigned char>(body[1 + i]);
                hz = hz * 100 + (byte >> 4) * 10 + (byte & 0x0F);
            }
            freq_hz = hz;
            send(ok);
        } else if (body == "\x06\x01\x01") {
            // Acknowledged without storing anything, as the mode report above is fixed.
            send(ok);
        } else if (body == "\x1A\x06\x01\x01") {
            data_mode = true;
            send(ok);
        } else if (body.starts_with(std::string("\x1C\x00", 2)) && body.size() == 3) {
            transmitting = body[2] == 1;
            send(ok);
        }
    }

    // The command code is the last of the five bytes; the four before it are parameters.
    void legacy(const std::string& command) {
        switch (static_cast<unsigned char>(command[4])) {
            case 0x03: {
                // The frequency travels in tens of hertz, highest pair first, the reverse of CI-V:
                // 14,074,000 becomes 1,407,400 and is sent as 01 40 74 00. The last digit is lost.
                const std::uint64_t tens = freq_hz / 10;
                send(std::string{bcd(tens / 1'000'000 % 100), bcd(tens / 10'000 % 100), bcd(tens / 100 % 100),
                                 bcd(tens % 100), data_mode ? '\x0A' : '\x01'});
                break;
            }
            case 0xF7:
                // The top bit is set while receiving and clear while transmitting.
                send(transmitting ? std::string(1, '\x0F') : "\x8F");
                break;
            case 0x01: {
                std::uint64_t tens = 0;
                for (int i = 0; i < 4; ++i) {
                    const auto byte = static_cast<unsigned char>(command[i]);
                    tens = tens * 100 + (byte >> 4) * 10 + (byte & 0x0F);
                }
                // Back from tens to hertz: 00 70 74 00 is 707,400 and gives 7,074,000. No reply is
                // sent.
                freq_hz = tens * 10;
                break;
            }
            case 0x07:
                data_mode = true;
                break;
            case 0x08:
            case 0x88: {
                const bool on = static_cast<unsigned char>(command[4]) == 0x08;
                // Must come before the assignment, since it compares with the old state: F0 if the
                // radio already was in the requested state, 00 if this command changes it.
                send(transmitting == on ? "\xF0" : std::string(1, '\0'));
                transmitting = on;
                break;
            }
        }
    }

    wire::CatDialect dialect_;
    char civ_address_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace wyr::transmit::testing
