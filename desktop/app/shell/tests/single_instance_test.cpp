#include "single_instance.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;

struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<std::string>> arguments;  // guarded by mutex
    std::vector<std::string> folders;                 // guarded by mutex
};

TEST(InstanceGuard, ALaterLaunchIsHandedToTheHolderOfTheLock) {
    testing::ScopedFolders folders;
    auto first = InstanceGuard::acquire(folders.root(), {});
    ASSERT_NE(first, nullptr);
    // Hand-overs that arrive before serve() are kept waiting, not lost.
    EXPECT_EQ(InstanceGuard::acquire(folders.root(), {"--headless", "ünïcode"}), nullptr);
    auto received = std::make_shared<Received>();
    first->serve([received](std::vector<std::string> arguments, std::string folder) {
        std::lock_guard lock(received->mutex);
        received->arguments.push_back(std::move(arguments));
        received->folders.push_back(std::move(folder));
        received->arrived.notify_all();
    });
    EXPECT_EQ(InstanceGuard::acquire(folders.root(), {}), nullptr);

    std::unique_lock lock(received->mutex);
    ASSERT_TRUE(received->arrived.wait_for(lock, 5s, [&] { return received->arguments.size() == 2; }));
    EXPECT_EQ(received->arguments[0], (std::vector<std::string>{"--headless", "ünïcode"}));
    EXPECT_EQ(received->arguments[1], std::vector<std::string>{});
    EXPECT_EQ(received->folders[0], std::filesystem::current_path().string());
}

TEST(InstanceGuard, ALockWithoutAHolderIsTakenOverAndItsSocketReplaced) {
    testing::ScopedFolders folders;
    // What an instance killed outright leaves: the lock file and a socket file.
    std::ofstream(folders.root() / "com.quorvane.wyrdecoder.lock");
    std::ofstream(folders.root() / "com.quorvane.wyrdecoder.sock") << "stale";
    auto guard = InstanceGuard::acquire(folders.root(), {});
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(InstanceGuard::acquire(folders.root(), {}), nullptr);
}

TEST(InstanceGuard, AnUnreachableHolderIsReportedNotIgnored) {
    testing::ScopedFolders folders;
    const std::string lock_path = (folders.root() / "com.quorvane.wyrdecoder.lock").string();
    const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_THROW(InstanceGuard::acquire(folders.root(), {}), InstanceGuard::Busy);
    ::close(held);
}

TEST(InstanceFolder, IsTheRuntimeFolderWhenThereIsOne) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string before = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(instance_folder(), "/run/user/4242");
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::filesystem::path fallback = instance_folder();
    EXPECT_EQ(fallback, "/tmp/wyr-decoder-" + std::to_string(::getuid()));
    EXPECT_EQ(std::filesystem::status(fallback).permissions(), std::filesystem::perms::owner_all);
    if (saved) ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
}

}  // namespace
}  // namespace wyr
