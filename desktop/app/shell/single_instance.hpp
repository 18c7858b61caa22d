#pragma once
// One instance at a time: the first launch holds a lock file and listens on a local socket
// beside it; a later launch finds the lock taken, hands its arguments over through the
// socket and ends. A lock left by a killed instance is free again (the system drops it
// with its holder), and its socket file is replaced.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace wyr {

// $XDG_RUNTIME_DIR when set, else a folder of this user's own under /tmp (created private;
// refused when it belongs to someone else or others may write to it). Throws with the reason.
std::filesystem::path instance_folder();

class InstanceGuard {
public:
    using Handover = std::function<void(std::vector<std::string> arguments, std::string working_folder)>;

    // Another instance holds the lock but did not take the hand-over.
    struct Busy : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Takes the lock in folder. When another instance holds it, hands arguments and the
    // working folder over to it and answers nullptr: this launch then ends with status 0.
    // Throws Busy when that instance cannot be reached, and std::runtime_error with the
    // reason when the lock itself cannot be used.
    static std::unique_ptr<InstanceGuard> acquire(const std::filesystem::path& folder,
                                                  const std::vector<std::string>& arguments);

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
