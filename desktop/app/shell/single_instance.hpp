#pragma once
// One instance at a time: the first launch holds a lock file and listens on a local socket
// beside it; a later launch finds the lock taken, hands its arguments over through the
// socket, prints the running instance's page address and ends. A lock left by a killed
// instance is free again (the system drops it with its holder), and its socket file is
// replaced. The socket is the user's own (mode 0600, in a private folder), and each side
// talks only to a peer of the same user: the answer carries the launch token.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "handover_message.hpp"

namespace wyr {

// $XDG_RUNTIME_DIR when it is set and private to this user, else a folder of this user's own
// under /tmp (created private; refused when it belongs to someone else or others may use it).
// Throws with the reason.
std::filesystem::path instance_folder();

class InstanceGuard {
public:
    // Called for each later launch with what it handed over; answers this instance's page
    // address, which that launch prints.
    using Handover = std::function<std::string(HandoverMessage message)>;

    // Another instance holds the lock but did not take the hand-over.
    struct Busy : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct Acquired {
        // Null when another instance holds the lock and took this launch's hand-over.
        std::unique_ptr<InstanceGuard> guard;
        // That instance's page address; empty when it gave none within the wait.
        std::string running_address;
    };

    // How long a later launch waits for the running instance's address.
    static constexpr std::chrono::milliseconds kReplyWait{5000};

    // Takes the lock in folder. When another instance holds it, hands arguments and the
    // working folder over to it and waits up to reply_wait for its address: this launch then
    // ends with status 0. Throws Busy when that instance cannot be reached, and
    // std::runtime_error with the reason when the lock itself cannot be used.
    static Acquired acquire(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds reply_wait = kReplyWait);

    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    // Only tests let a guard go; the program holds its lock until the process ends.
    ~InstanceGuard();

    // Calls on_second_instance, on a thread of its own, for every later launch's hand-over
    // (also those that arrived before this call). Once only.
    void serve(Handover on_second_instance);

private:
    InstanceGuard(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
    int lock_fd_;
    int listen_fd_;
};

}  // namespace wyr
