/*
 * Checks how a later launch finds the running instance through a lock file and a socket in one
 * folder, and how that folder is chosen. acquire() returns a guard to the launch that gets the
 * lock; another launch gets no guard but the address the holder answered, or a Busy exception if
 * the holder cannot be reached. The address comes from the handler given to serve(), so a launch
 * that stops waiting before then gets an empty one.
 */
#include "single_instance.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;

// Filled by the handler and read by the test. Both hold it through a shared_ptr, so it lives as
// long as either needs it.
struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<std::string>> arguments;  // guarded by mutex
    std::vector<std::string> folders;                 // guarded by mutex
};

TEST(InstanceGuard, ALaterLaunchIsHandedToTheHolderOfTheLock) {
    testing::ScopedFolders folders;
    auto first = InstanceGuard::acquire(folders.root(), {}).guard;
    ASSERT_NE(first, nullptr);
    // Hand-overs that arrive before serve() are kept waiting, not lost; the launch does not
    // wait for the address beyond its time.
    const auto early = InstanceGuard::acquire(folders.root(), {"--headless", "ünïcode"}, 50ms);
    EXPECT_EQ(early.guard, nullptr);
    EXPECT_EQ(early.running_address, "");
    auto received = std::make_shared<Received>();
    // The returned text is what the launch gets as running_address, numbered by hand-overs so far:
    // the early launch is number 1 and has stopped waiting, so the next one reads "t2".
    first->serve([received](HandoverMessage message) {
        std::lock_guard lock(received->mutex);
        received->arguments.push_back(std::move(message.arguments));
        received->folders.push_back(std::move(message.working_folder));
        received->arrived.notify_all();
        return "http://127.0.0.1:1/#token=t" + std::to_string(received->arguments.size());
    });
    const auto later = InstanceGuard::acquire(folders.root(), {});
    EXPECT_EQ(later.guard, nullptr);
    EXPECT_EQ(later.running_address, "http://127.0.0.1:1/#token=t2");

    std::unique_lock lock(received->mutex);
    // The size is tested before sleeping, so a notification sent earlier is not missed. The lock
    // stays held for the reads below.
    ASSERT_TRUE(received->arrived.wait_for(lock, 5s, [&] { return received->arguments.size() == 2; }));
    EXPECT_EQ(received->arguments[0], (std::vector<std::string>{"--headless", "ünïcode"}));
    EXPECT_EQ(received->arguments[1], std::vector<std::string>{});
    // The folder handed over is the working folder of the launching process, here the test's own.
    EXPECT_EQ(received->folders[0], std::filesystem::current_path().string());
}

TEST(InstanceGuard, ALockWithoutAHolderIsTakenOverAndItsSocketReplaced) {
    testing::ScopedFolders folders;
    // What an instance killed outright leaves: the lock file and a socket file.
    std::ofstream(folders.root() / "com.quorvane.wyrdecoder.lock");
    // An ordinary file at the socket's path, which has to make way for the new socket.
    std::ofstream(folders.root() / "com.quorvane.wyrdecoder.sock") << "stale";
    auto guard = InstanceGuard::acquire(folders.root(), {}).guard;
    ASSERT_NE(guard, nullptr);
    // The guard holds the lock for real: a further launch gets none, even from the same process.
    EXPECT_EQ(InstanceGuard::acquire(folders.root(), {}, 50ms).guard, nullptr);
}

TEST(InstanceGuard, TheSocketIsTheUsersOwn) {
    testing::ScopedFolders folders;
    auto guard = InstanceGuard::acquire(folders.root(), {}).guard;
    ASSERT_NE(guard, nullptr);
    struct stat info {};
    // lstat() does not follow a symbolic link, so the entry itself has to be the socket.
    ASSERT_EQ(::lstat((folders.root() / "com.quorvane.wyrdecoder.sock").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::getuid());
}

TEST(InstanceGuard, AnUnreachableHolderIsReportedNotIgnored) {
    testing::ScopedFolders folders;
    const std::string lock_path = (folders.root() / "com.quorvane.wyrdecoder.lock").string();
    // A holder without a socket: the lock is taken by hand and nobody listens. flock() ties a lock
    // to the open file and not to the process, so it also stands in the way of acquire() in this
    // process.
    const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_THROW(InstanceGuard::acquire(folders.root(), {}), InstanceGuard::Busy);
    ::close(held);
}

TEST(InstanceFolder, IsTheRuntimeFolderWhenItIsPrivate) {
    testing::ScopedFolders folders;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string before = saved ? saved : "";
    // Contains the user id, for instance /tmp/wyr-decoder-1000 for user 1000, so that each user
    // has a separate folder.
    const std::filesystem::path fallback = "/tmp/wyr-decoder-" + std::to_string(::getuid());
    const std::filesystem::path runtime = folders.root() / "runtime";
    std::filesystem::create_directories(runtime);
    // Of these modes only 0700 counts as private; access for the group or for others leads to the
    // fallback.
    const struct {
        ::mode_t mode;
        std::filesystem::path expected;
    } cases[] = {{0700, runtime}, {0755, fallback}, {0770, fallback}};
    for (const auto& c : cases) {
        ::chmod(runtime.c_str(), c.mode);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        EXPECT_EQ(instance_folder(), c.expected) << std::oct << c.mode;
    }
    ::setenv("XDG_RUNTIME_DIR", (folders.root() / "missing").c_str(), 1);
    EXPECT_EQ(instance_folder(), fallback);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(instance_folder(), fallback);
    // After these calls the fallback must exist and be open to its owner alone (0700).
    EXPECT_EQ(std::filesystem::status(fallback).permissions(), std::filesystem::perms::owner_all);
    // If the variable was unset at the start, the unsetenv() above has already restored that.
    if (saved) ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
}

}  // namespace
}  // namespace wyr
