/*
 * Runs the FlexRadio back end over real loopback TCP against a scripted radio, and checks the
 * commands it writes, the status it builds and the texts it fails with. The scripted radio serves
 * one client at a time on its own thread; a test sets its greeting, answers and hang-up point, and
 * that script, the client socket and the list of commands are shared under one mutex. A script
 * setting has to be in place before the connection or command it is meant for. What the radio
 * sends unasked reaches the back end's reader thread, so tests poll the status until it shows. The
 * later tests cut the connection at successive steps and count threads and descriptors afterwards.
 */
#include "flex_rig.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "cat_breaks.hpp"
#include "resource_counts.hpp"

namespace wyr::transmit {
namespace {

using namespace std::chrono_literals;

// The radio's side of the API on a loopback port: a greeting on each connection, then an
// answer to each command line, and whatever the test sends in between.
class ScriptedFlexRadio {
public:
    // The bytes to send back for command `sequence`; empty for silence.
    using Answer = std::function<std::string(std::uint32_t sequence, const std::string& command)>;

    // The plain success reply: sequence 3 gives "R3|0|". It has the signature of an Answer, so it
    // serves as the default script and can be called from other scripts.
    static std::string ok(std::uint32_t sequence, const std::string&) {
        return "R" + std::to_string(sequence) + "|0|\n";
    }

    // The thread starts last, when the port is known and the socket is listening, so a test can
    // connect as soon as the constructor returns.
    ScriptedFlexRadio() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, which lets the kernel pick a free one; getsockname reads it back
        // below.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread is joined before the sockets are closed because serve() polls both of them. It
    // sees stop_ within about one 10 ms poll.
    ~ScriptedFlexRadio() {
        stop_ = true;
        thread_.join();
        drop_client(false);
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }

    // Takes effect at the next accept, since the greeting is sent once, when a connection comes
    // in.
    void set_greeting(std::string lines) {
        std::lock_guard lock(mutex_);
        greeting_ = std::move(lines);
    }
    // The answer runs on the radio's thread with mutex_ held, so it must not call back into this
    // object. What it captures by reference has to outlive its use there.
    void set_answer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // Hang up once this many commands came (-1: never); -2 hangs up before the greeting.
    void set_hang_up_after(int commands) {
        // The count is per connection, because commands_ is emptied at each accept.
        std::lock_guard lock(mutex_);
        hang_up_after_ = commands;
    }

    void send(const std::string& bytes) {
        std::lock_guard lock(mutex_);
        // Without a client the bytes are dropped. MSG_NOSIGNAL turns a write to a closed peer into
        // an error instead of a SIGPIPE that would end the test program.
        if (client_ >= 0) (void)!::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // A reset sends RST instead of an orderly end.
    void hang_up(bool reset = false) {
        std::lock_guard lock(mutex_);
        drop_client_locked(reset);
    }
    // A copy, taken under the lock. The list survives a hang-up and is cleared only by the next
    // accept, so a test can read it after the back end is gone.
    std::vector<std::string> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // Whether the radio let go of its side of the last connection within 5 s. It does once it
    // sees the hang-up, on its own thread, so its socket may outlive the back end's for a moment.
    bool wait_until_hung_up() {
        std::unique_lock lock(mutex_);
        return hung_up_.wait_for(lock, 5s, [this] { return client_ < 0; });
    }

private:
    // Runs on thread_ until stop_ is set. Each turn either accepts a connection or reads one chunk
    // from the client; `pending` keeps an unfinished line from one chunk to the next.
    void serve() {
        std::string pending;
        while (!stop_) {
            // With no client the second descriptor is -1, which poll ignores.
            pollfd entries[2] = {{listener_, POLLIN, 0}, {-1, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                entries[1].fd = client_;
            }
            // The short time-out bounds how long a set stop_ goes unnoticed.
            if (::poll(entries, 2, 10) <= 0) continue;
            // A new connection replaces the old one, and the line buffer and the command list
            // start afresh, so a test sees the commands of the latest connection only.
            if (entries[0].revents & POLLIN) {
                int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                std::lock_guard lock(mutex_);
                drop_client_locked(false);
                client_ = client;
                pending.clear();
                commands_.clear();
                if (hang_up_after_ == -2) {
                    drop_client_locked(false);
                    continue;
                }
                (void)!::send(client_, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
                // Zero needs its own check: the one after each command first runs when the count
                // is already 1.
                if (hang_up_after_ == 0) drop_client_locked(false);
                continue;
            }
            if (!(entries[1].revents & (POLLIN | POLLHUP))) continue;
            char chunk[4096];
            std::lock_guard lock(mutex_);
            // A test may have hung up between the poll and this lock. Only this thread installs a
            // new client, so client_ is either the socket that was polled or -1.
            if (client_ < 0) continue;
            ssize_t got = ::recv(client_, chunk, sizeof chunk, 0);
            if (got <= 0) {
                drop_client_locked(false);
                continue;
            }
            pending.append(chunk, static_cast<std::size_t>(got));
            // One read may hold several lines or part of one. The loop also ends when the hang-up
            // count is reached, so commands left in the same chunk are neither noted nor answered.
            for (auto end = pending.find('\n'); end != std::string::npos && client_ >= 0;
                 end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                commands_.push_back(line);
                // Splits the sequence number from the command: in "C3|xmit 1" the bar is at 2, so
                // the number is the one character "3" and the command is "xmit 1".
                const auto bar = line.find('|');
                const std::string reply = answer_(std::stoul(line.substr(1, bar - 1)), line.substr(bar + 1));
                (void)!::send(client_, reply.data(), reply.size(), MSG_NOSIGNAL);
                // Checked after the reply went out, so a count of 2 means the second command is
                // still answered and the third finds the connection closed.
                if (static_cast<int>(commands_.size()) == hang_up_after_) drop_client_locked(false);
            }
        }
    }

    void drop_client(bool reset) {
        std::lock_guard lock(mutex_);
        drop_client_locked(reset);
    }
    // The caller holds mutex_. Dropping a client that is already gone does nothing, so the paths
    // that hang up need not check first.
    void drop_client_locked(bool reset) {
        if (client_ < 0) return;
        if (reset) {
            // Lingering for zero seconds makes close() discard unsent data and send RST.
            linger abort{1, 0};
            ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(client_);
        client_ = -1;
        hung_up_.notify_all();
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;  // guards the script, client_ and commands_
    std::condition_variable hung_up_;  // signalled when client_ is closed
    std::string greeting_ = "V1.4.0.0\nH2A5F00C1\n";
    Answer answer_ = ok;
    int hang_up_after_ = -1;
    int client_ = -1;
    std::vector<std::string> commands_;
    // Atomic because the destructor sets it without taking mutex_.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The spaces around the address are deliberate: connecting works only if the back end trims them.
CatConfig flex_config(std::uint8_t slice = 0, bool dax = false) {
    CatConfig config;
    config.kind = "flex";
    config.flex_host = " 127.0.0.1 ";
    config.flex_slice = slice;
    config.flex_dax = dax;
    return config;
}

// Gives null after noting the failure, because a fatal ASSERT cannot be used in a function that
// returns a value.
std::unique_ptr<RigBackend> connect(ScriptedFlexRadio& radio, const CatConfig& config = flex_config()) {
    auto made = make_flex_rig_at(config, radio.port());
    EXPECT_TRUE(made.ok()) << made.error().text;
    return made.ok() ? std::move(made).value() : nullptr;
}

// The reader takes lines in on its own thread; wait until the status shows what was sent.
RigStatus status_once(RigBackend& rig, const std::function<bool(const Result<RigStatus>&)>& done) {
    // At most 200 tries 10 ms apart, so about 2 s before the test is failed.
    for (int i = 0; i < 200; ++i) {
        auto status = rig.read_status();
        // The predicate sees errors too. An error it accepts comes back as an offline status with
        // the error's text in `detail`, so callers can compare one type.
        if (done(status))
            return status.ok() ? status.value()
                               : RigStatus{false, false, 0, "", false, "", status.error().text};
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the status never changed";
    return {};
}

// The back ends made here are dropped at once; only the commands the radio noted matter. With DAX
// refused at C3 there is no C4.
TEST(FlexRig, ConnectingSubscribesAndSetsUpDaxWhenAsked) {
    ScriptedFlexRadio radio;
    connect(radio, flex_config(0, true));
    EXPECT_EQ(radio.commands(), (std::vector<std::string>{"C1|sub slice all", "C2|sub tx all",
                                                          "C3|slice set 0 dax=1", "C4|transmit set dax=1"}));
    connect(radio, flex_config(0, false));
    EXPECT_EQ(radio.commands(), (std::vector<std::string>{"C1|sub slice all", "C2|sub tx all"}));

    // Refusals during set-up are not the connection's failure; a refused DAX channel ends DAX.
    radio.set_answer([](std::uint32_t sequence, const std::string&) {
        return "R" + std::to_string(sequence) + "|50000015|Invalid\n";
    });
    EXPECT_NE(connect(radio, flex_config(2, true)), nullptr);
    EXPECT_EQ(radio.commands(),
              (std::vector<std::string>{"C1|sub slice all", "C2|sub tx all", "C3|slice set 2 dax=1"}));
}

TEST(FlexRig, TheStatusFollowsTheConfiguredSliceAndTheInterlock) {
    ScriptedFlexRadio radio;
    auto rig = connect(radio);
    // Before any slice line has come, the read succeeds but says that the slice is not open.
    EXPECT_EQ(rig->read_status().value(),
              (RigStatus{true, false, 0, "", false, "FlexRadio (SmartSDR 1.4.0.0)",
                         "slice A is not open in SmartSDR"}));

    // Slice 1 is reported first and with other values, so a back end that took whichever slice
    // came first would fail. DIGU is shown as DATA-U, and 14.074000 MHz becomes 14'074'000 Hz.
    radio.send("S1|slice 1 RF_frequency=7.074 mode=USB\nS1|slice 0 RF_frequency=14.074000 mode=DIGU tx=1\n");
    radio.send("S1|interlock state=TRANSMITTING\n");
    // The interlock line was sent last, so once `tx` shows, the slice lines before it have been
    // taken in.
    auto status = status_once(*rig, [](const auto& got) { return got.ok() && got.value().tx; });
    EXPECT_EQ(status,
              (RigStatus{true, true, 14'074'000, "DATA-U", true, "FlexRadio (SmartSDR 1.4.0.0)", ""}));
    // Fields the radio did not mention show their defaults: slice 1 has tx=0, and both slices have
    // in_use=1.
    EXPECT_EQ(
        rig->diagnostics(false),
        "watching slice 0 (A); interlock=TRANSMITTING; slices known: [0 A 14.074000 MHz DATA-U tx=1 in_use=1]"
        " [1 B 7.074000 MHz USB tx=0 in_use=1]");
    // With `true` the diagnostics also list the received status lines, indented and without their
    // "S1|" prefix.
    EXPECT_NE(rig->diagnostics(true).find("\n    interlock state=TRANSMITTING"), std::string::npos);

    // Closing the slice also ends `tx`, although no new interlock line was sent.
    radio.send("S1|slice 0 in_use=0\n");
    status = status_once(*rig, [](const auto& got) { return got.ok() && !got.value().online; });
    EXPECT_EQ(status.detail, "slice A is not open in SmartSDR");
    EXPECT_FALSE(status.tx);

    // Slices above 7 are taken as slice 7 (H).
    auto high = connect(radio, flex_config(9));
    EXPECT_EQ(high->read_status().value().detail, "slice H is not open in SmartSDR");
}

// Connecting without DAX uses up C1 and C2 for the subscriptions, so the operation under test is
// C3.
TEST(FlexRig, CommandsAndTheRadiosReplies) {
    struct Case {
        std::function<Result<>(RigBackend&)> operation;
        std::string command;
        std::string reply;  // after "R{n}"; the status lines of the radio come first
        std::string result;
    };
    // A nonzero code is a refusal, reported with the radio's message or, when that is empty, with
    // the code as eight hex digits: "1F" becomes 0000001F. A code that is not a number is a
    // separate error. 50'313'001 Hz shows that six decimals of a megahertz keep the last hertz.
    const Case cases[] = {
        {[](RigBackend& rig) { return rig.set_freq(7'074'000); }, "slice tune 1 7.074000", "|0|", "ok"},
        {[](RigBackend& rig) { return rig.set_freq(50'313'001); }, "slice tune 1 50.313001", "|0|", "ok"},
        {[](RigBackend& rig) { return rig.set_mode_digital(); }, "slice set 1 mode=DIGU", "|0|", "ok"},
        {[](RigBackend& rig) { return rig.set_ptt(true); }, "xmit 1", "|0|", "ok"},
        {[](RigBackend& rig) { return rig.set_ptt(false); }, "xmit 0", "|50000015|Interlock not ready",
         "the FlexRadio refused 'xmit 0': Interlock not ready"},
        {[](RigBackend& rig) { return rig.set_ptt(true); }, "xmit 1", "|1F|",
         "the FlexRadio refused 'xmit 1' (code 0000001F)"},
        {[](RigBackend& rig) { return rig.set_ptt(true); }, "xmit 1", "|ok|",
         "the FlexRadio sent an unreadable reply to 'xmit 1'"},
    };
    ScriptedFlexRadio radio;
    for (const auto& c : cases) {
        radio.set_answer([&c](std::uint32_t sequence, const std::string& command) {
            // The subscriptions get plain replies, so connecting succeeds and only the operation
            // meets the case's reply.
            if (command.starts_with("sub ")) return ScriptedFlexRadio::ok(sequence, command);
            // A stale reply and status lines interleave with the answer.
            return "R999|0|\nS1|slice 1 RF_frequency=3.573\nM1|message\nR" + std::to_string(sequence) +
                   c.reply + "\n";
        });
        auto rig = connect(radio, flex_config(1));
        auto result = c.operation(*rig);
        EXPECT_EQ(result.ok() ? "ok" : result.error().text, c.result) << c.command;
        EXPECT_EQ(radio.commands().back(), "C3|" + c.command);
        // The status line before the reply was taken in before the reply was.
        EXPECT_EQ(rig->read_status().value().freq_hz, 3'573'000u);
    }
}

TEST(FlexRig, AReplyThatNeverComesEndsInItsTimeOut) {
    ScriptedFlexRadio radio;
    auto rig = connect(radio);
    // Silence starts only after connecting, so the subscriptions were answered and `xmit 1`, as
    // C3, is the first command left waiting.
    radio.set_answer([](std::uint32_t, const std::string&) { return std::string(); });
    EXPECT_EQ(rig->set_ptt(true).error().text, "the FlexRadio did not answer 'xmit 1'");
    // The late reply does not answer the next command.
    radio.send("R3|0|\n");
    // The next command is C4, so the late R3 does not match it and the call succeeds on its own
    // reply.
    radio.set_answer(ScriptedFlexRadio::ok);
    EXPECT_TRUE(rig->set_ptt(false).ok());
    EXPECT_EQ(radio.commands().back(), "C4|xmit 0");
}

// An orderly end and a reset must lead to the same text.
TEST(FlexRig, ALostConnectionEndsTheWaitingCommandAndEveryRead) {
    for (bool reset : {false, true}) {
        ScriptedFlexRadio radio;
        auto rig = connect(radio);
        radio.set_answer([](std::uint32_t, const std::string&) { return std::string(); });
        std::thread hang_up([&] {
            // The delay gives the command time to go out and be waiting when the connection ends.
            std::this_thread::sleep_for(100ms);
            radio.hang_up(reset);
        });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(rig->set_freq(14'074'000).error().text, "lost the FlexRadio connection");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms) << "well before the 3 s time-out";
        hang_up.join();
        EXPECT_EQ(rig->read_status().error().text, "lost the FlexRadio connection");
        // Only some text is required here; the wording of a command on a dead connection is left
        // open.
        EXPECT_EQ(rig->set_ptt(false).error().text.empty(), false);
    }
}

TEST(FlexRig, ALineThatIsNotUtf8EndsTheConnection) {
    ScriptedFlexRadio radio;
    auto rig = connect(radio);
    // The bytes FF and FE occur in no valid UTF-8 text.
    radio.send("S1|slice 0 mode=\xFF\xFE\n");
    auto status = status_once(*rig, [](const auto& got) { return !got.ok(); });
    EXPECT_EQ(status.detail, "lost the FlexRadio connection");
}

TEST(FlexRig, ConnectionErrors) {
    auto config = flex_config();
    config.flex_host = "  ";
    EXPECT_EQ(make_flex_rig(config).error().text,
              "Enter the FlexRadio's IP address (see SmartSDR, or your router's device list).");

    std::uint16_t closed_port;
    {
        // Borrows a free port and gives it up again at the end of the block, so connecting to it
        // is refused.
        ScriptedFlexRadio gone;
        closed_port = gone.port();
    }
    EXPECT_EQ(
        make_flex_rig_at(flex_config(), closed_port).error().text,
        "cannot reach the FlexRadio at 127.0.0.1:" + std::to_string(closed_port) + ": Connection refused");

    const std::string no_answer =
        "The FlexRadio did not answer. Check the IP address, and that SmartSDR can see the radio.";
    ScriptedFlexRadio radio;
    radio.set_hang_up_after(-2);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(make_flex_rig_at(flex_config(), radio.port()).error().text, no_answer);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "a peer that closes fails at once";

    radio.set_hang_up_after(-1);
    // A version line alone does not complete the greeting, so the wait for the rest ends in the
    // same text as no answer at all.
    radio.set_greeting("V1.4.0.0\n");  // and never a handle
    EXPECT_EQ(make_flex_rig_at(flex_config(), radio.port()).error().text, no_answer);
}

// The radio hangs up at every step of connecting and of use: each attempt ends in one of the
// back end's texts, and no reader thread or socket is left behind.
TEST(FlexRig, ARadioThatHangsUpAtAnyStepLeavesATextAndNoThread) {
    ScriptedFlexRadio radio;
    // Counted after the radio is up, so its own thread and listening socket are part of the
    // baseline.
    const int threads = testing::threads();
    const int descriptors = testing::open_descriptors();
    // With DAX on, connecting sends four commands and set_freq is the fifth. Steps 0 to 4
    // therefore cut the connection before the tune is answered, step 5 just after its answer, and
    // -1 not at all.
    for (int step = -2; step <= 5; ++step) {
        radio.set_hang_up_after(step);
        auto made = make_flex_rig_at(flex_config(0, true), radio.port());
        if (!made.ok()) {
            EXPECT_EQ(
                made.error().text,
                "The FlexRadio did not answer. Check the IP address, and that SmartSDR can see the radio.")
                << step;
            continue;
        }
        auto& rig = *made.value();
        auto freq = rig.set_freq(7'074'000);
        // Connecting may already have succeeded when the hang-up is noticed; then the first
        // command and the next read have to report the loss.
        if (step >= 0 && step < 5) {
            // The write may still go out, or find the socket already gone.
            EXPECT_TRUE(freq.error().text.starts_with("lost the FlexRadio"))
                << step << ": " << freq.error().text;
            EXPECT_EQ(rig.read_status().error().text, "lost the FlexRadio connection") << step;
        } else {
            EXPECT_TRUE(freq.ok()) << step << ": " << freq.error().text;
        }
    }
    // The radio runs in this process, so its client socket counts as an open descriptor until it
    // is closed.
    EXPECT_TRUE(radio.wait_until_hung_up());
    EXPECT_EQ(wyr::testing::threads_once_down_to(threads), threads);
    EXPECT_EQ(testing::open_descriptors(), descriptors);
}

TEST(FlexRig, AHundredConnectionsLeaveNoThreadOrDescriptor) {
    ScriptedFlexRadio radio;
    const int threads = testing::threads();
    const int descriptors = testing::open_descriptors();
    for (int i = 0; i < 100; ++i) {
        auto rig = connect(radio);
        ASSERT_NE(rig, nullptr);
        // A full round trip, so each connection has really been used before it is dropped.
        ASSERT_TRUE(rig->set_ptt(false).ok());
    }
    EXPECT_TRUE(radio.wait_until_hung_up());
    EXPECT_EQ(wyr::testing::threads_once_down_to(threads), threads);
    EXPECT_EQ(testing::open_descriptors(), descriptors);
}

// The radio hangs up before its greeting, after it, and after each subscription; its reads send
// nothing, so a break during a poll is the reader finding the connection gone.
TEST(FlexRig, AHangUpAtAnyStepLeavesTheRigConnectionConsistent) {
    ScriptedFlexRadio radio;
    radio.set_answer([](std::uint32_t sequence, const std::string& command) {
        // The slice line precedes the reply to its own subscription, so the slice is known by the
        // time that reply is taken in.
        const std::string slice =
            command == "sub slice all" ? "S1|slice 0 RF_frequency=14.074000 mode=DIGU\n" : "";
        return slice + ScriptedFlexRadio::ok(sequence, command);
    });
    // Indexed by step: before the greeting, after it, after C1, after C2, and at index 4 no
    // hang-up.
    const int hang_up_after[] = {-2, 0, 1, 2, -1};
    testing::LinkBreaks breaks;
    breaks.build = [&](int step) {
        radio.set_hang_up_after(hang_up_after[step]);
        return make_flex_rig_at(flex_config(), radio.port());
    };
    breaks.steps = 4;
    // A break while connecting gives the "did not answer" text, a later one a "lost" text.
    breaks.is_break_text = [](const std::string& text) {
        return text.starts_with("lost the FlexRadio") ||
               text ==
                   "The FlexRadio did not answer. Check the IP address, and that SmartSDR can see the radio.";
    };
    breaks.readings = {{true, true, 14'074'000, "DATA-U", false, "FlexRadio (SmartSDR 1.4.0.0)", ""}};
    testing::expect_a_consistent_cat_at_every_break(breaks);
}

}  // namespace
}  // namespace wyr::transmit
