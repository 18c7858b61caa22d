/*
 * Checks where a failure ends up: the context thread hands it back to its caller as an
 * exception_ptr, a detached thread writes it to the program log, and an uncaught one is logged and
 * sets off the crash action before the process dies. The deadly cases run in a forked child, so
 * the parent learns what happened from files the child leaves in the test's folder.
 */
#include "process_guards.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "applog.hpp"
#include "test_support.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;

// Reads the whole log as it is now; a file that does not exist yet gives an empty string, which
// lets a caller poll.
std::string program_log_file(const testing::ScopedFolders& folders) {
    std::ifstream in(folders.root() / "logs" / "decoder.log");
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ContextThread, HasAnEightMebibyteStackAndHandsBackItsFailure) {
    std::size_t stack = 0;
    EXPECT_EQ(run_on_context_thread([&] {
                  pthread_attr_t attr;
                  // A failed ASSERT leaves just the lambda, so the size stays 0 and the check
                  // after the call fails as well.
                  ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
                  pthread_attr_getstacksize(&attr, &stack);
                  pthread_attr_destroy(&attr);
              }),
              nullptr);
    EXPECT_GE(stack, kContextThreadStack);

    const std::exception_ptr failure = run_on_context_thread([] { throw std::runtime_error("no assets"); });
    ASSERT_NE(failure, nullptr);
    EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
}

TEST(DetachedThreads, LogWhatEscapesThemUnderPanic) {
    testing::ScopedFolders folders;
    install_program_log(folders.root());
    spawn_detached("uploader", [] { throw std::runtime_error("queue file vanished"); });
    std::string log;
    // A detached thread cannot be joined, so the log is polled, for about 5 s at most (250 times
    // 20 ms).
    for (int i = 0; i < 250 && log.find("queue file") == std::string::npos; ++i) {
        std::this_thread::sleep_for(20ms);
        log = program_log_file(folders);
    }
    EXPECT_NE(log.find("[panic] uploader: queue file vanished"), std::string::npos) << log;
}

TEST(PanicHook, AnUncaughtFailureIsLoggedBeforeTheProgramEnds) {
    // The child must write to this test's folder, so it is forked rather than started afresh.
    GTEST_FLAG_SET(death_test_style, "fast");
    testing::ScopedFolders folders;
    // The throw happens on a thread of its own, since the death test would catch an exception
    // leaving the statement itself and std::terminate would not be reached.
    EXPECT_DEATH(
        {
            install_program_log(folders.root());
            install_panic_hook();
            std::thread([] { throw std::logic_error("slot buffer overrun"); }).join();
        },
        "");
    EXPECT_NE(program_log_file(folders).find("[panic] uncaught failure: slot buffer overrun"),
              std::string::npos)
        << program_log_file(folders);
}

// Where the crash action of the death tests below leaves its mark; opened before the child forks.
int crash_mark_fd = -1;
// May run inside a signal handler, so it keeps to a bare write on a descriptor that is already
// open: no allocation, no streams.
void mark_the_crash() noexcept {
    (void)::write(crash_mark_fd, "crash\n", 6);
}

TEST(CrashAction, RunsOnEveryWayTheProcessDiesOfAFailure) {
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        void (*crash)();
        const char* dies_with;  // what the error stream says
    };
    // An empty last field matches whatever the child prints; just fatal_panic is held to its text.
    const Case cases[] = {
        {"SIGSEGV", [] { ::raise(SIGSEGV); }, ""},
        {"SIGABRT", [] { std::abort(); }, ""},
        {"uncaught failure", [] { std::thread([] { throw std::logic_error("lost"); }).join(); }, ""},
        {"fatal_panic", [] { fatal_panic("failed to spawn thread"); }, "failed to spawn thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedFolders folders;
        const auto mark = folders.root() / "mark";
        // O_CLOEXEC takes effect at exec. The "fast" style forks without one, so the child still
        // has this descriptor.
        crash_mark_fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(crash_mark_fd, 0);
        EXPECT_DEATH(
            {
                install_panic_hook();
                set_crash_action(mark_the_crash);
                c.crash();
            },
            c.dies_with);
        ::close(crash_mark_fd);
        std::ifstream in(mark);
        const std::string marked{std::istreambuf_iterator<char>(in), {}};
        // Looks at the beginning alone, so an action that ran more than once would pass too.
        EXPECT_TRUE(marked.starts_with("crash\n")) << marked;
    }
}

}  // namespace
}  // namespace wyr
