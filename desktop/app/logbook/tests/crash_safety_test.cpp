// A process queuing contacts killed with SIGKILL at any moment: "wyrlog.json" stays readable
// and holds every contact whose queuing had answered, with the keyring locked or not.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "logbook_test_support.hpp"

namespace wyr::logbook {
namespace {

using namespace testing;

// Queues contacts "C{n}" from `first` on, writing each n to `acknowledged` once queue() has
// answered, until it is killed.
[[noreturn]] void queue_until_killed(const DataFolder& folder, bool keyring_locked, int first, int acknowledged) {
    auto store = std::make_shared<MemoryStore>();
    store->locked = keyring_locked;
    ManualClock clock;
    WyrlogState state(test_setup(folder, store, clock));
    if (!state.set(true, "", std::string("wyr_0123456789abcdefghij")).ok()) ::_exit(2);
    for (int n = first;; ++n) {
        if (!state.queue(log::QsoDto{.call = "C" + std::to_string(n), .time_ms = n})) ::_exit(3);
        if (::write(acknowledged, &n, sizeof n) != sizeof n) ::_exit(4);
    }
}

TEST(WyrlogCrashSafety, EveryAnsweredContactSurvivesAKill) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "keyring locked" : "keyring open");
        DataFolder folder;
        int next = 0;
        for (int round = 0; round < 20; ++round) {
            int pipe_ends[2];
            ASSERT_EQ(::pipe(pipe_ends), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(pipe_ends[0]);
                queue_until_killed(folder, locked, next, pipe_ends[1]);
            }
            ::close(pipe_ends[1]);
            // A different number of answers each round, so the kill lands at different steps.
            int last = -1;
            for (int answers = 0; answers < 1 + (round % 5) * 3; ++answers)
                ASSERT_EQ(::read(pipe_ends[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            ::close(pipe_ends[0]);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);

            std::ifstream in(folder.file());
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            const auto saved = read_wyrlog_file(text);
            ASSERT_TRUE(saved.ok()) << "round " << round << ": " << saved.error().text;
            EXPECT_EQ(saved.value().key, "");
            ASSERT_GE(saved.value().queue.size(), static_cast<std::size_t>(last + 1)) << "round " << round;
            for (int n = 0; n <= last; ++n) ASSERT_EQ(saved.value().queue[n].call, "C" + std::to_string(n));
            next = static_cast<int>(saved.value().queue.size());
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace wyr::logbook
