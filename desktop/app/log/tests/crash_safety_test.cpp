// A program killed while it adds contacts loses none that it had answered, and its log
// stays sound: a child process adds contacts in a loop and is killed with SIGKILL at random
// moments, twenty times over the same log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include "call_support.hpp"
#include "log_subsystem.hpp"
#include "log_test_support.hpp"

namespace wyr::log {
namespace {

namespace fs = std::filesystem;

// The child: adds contacts through qso_add until it is killed, writing each answered
// identity to `acks` once the command has answered.
[[noreturn]] void add_until_killed(int run, int acks) {
    LogSubsystem subsystem;
    CommandList commands = subsystem.commands();
    const CommandSpec* qso_add = nullptr;
    for (const CommandSpec& spec : commands) {
        if (spec.name == "qso_add") qso_add = &spec;
    }
    wyr::testing::NoEvents events;
    for (std::int64_t n = 0;; ++n) {
        const Json qso = qso_to_json(testing::contact(fmt::format("R{}N{}", run, n), "20m", n));
        const Result<Json> answer =
            qso_add->handler(Args("qso_add", Json{{"qso", qso}}), CallContext{events, "main"});
        if (!answer.ok() || !answer.value().is_number_integer()) _exit(3);
        const std::int64_t id = answer.value().get<std::int64_t>();
        if (::write(acks, &id, sizeof id) != sizeof id) _exit(4);
    }
}

TEST(CrashSafety, EveryAnsweredContactSurvivesSigkill) {
    wyr::testing::ScopedFolders folders;
    const fs::path shared_log = folders.data_home() / "QuorvaneHamRadio" / "qso_log.sqlite3";
    std::mt19937 random(20);
    std::set<std::int64_t> answered;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            add_until_killed(run, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        // The first run also pays for creating the log; later ones are killed anywhere in the loop.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<>(30, 250)(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended by itself: " << status;
        std::int64_t id = 0;
        while (::read(pipe_fds[0], &id, sizeof id) == sizeof id) answered.insert(id);
        ::close(pipe_fds[0]);

        Database log = open_qso_log(shared_log).value();
        EXPECT_EQ(testing::text_of(log, "PRAGMA integrity_check"), "ok");
        std::set<std::int64_t> stored;
        auto rows = log.prepare("SELECT id FROM qso_log");
        Statement query = std::move(rows).value();
        while (query.step().value()) stored.insert(query.column_int64(0));
        for (const std::int64_t acked : answered)
            ASSERT_TRUE(stored.count(acked)) << "contact " << acked << " was lost";
    }
    EXPECT_FALSE(answered.empty()) << "no run got as far as answering a contact";
    std::printf("20 kills: %zu answered contacts, every one of them in the log\n", answered.size());
}

}  // namespace
}  // namespace wyr::log
