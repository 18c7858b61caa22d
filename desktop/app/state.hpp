#pragma once
// The nine managed state objects. Each exists once for the life of the process
// and is never replaced; what changes lives behind its own mutex. Each
// subsystem adds its members to its object when it is built.
#include <mutex>
#include <type_traits>

namespace wyr {

// The receive engine: decoder options, call-sign memory, the running receive thread.
class Engine {
public:
    // Shutdown: drops the UDP output socket and raises the receive thread's stop flag
    // without waiting. There is no receive engine yet, so nothing runs to be stopped.
    void signal_stop() {}

private:
    std::mutex mutex_;
};

// The rig connection and its status.
class Cat {
public:
    // Shutdown: asks the rig back end to set push-to-talk off. There is no rig
    // connection yet, so there is nothing to release.
    void release_ptt() {}

private:
    std::mutex mutex_;
};

// The stop flag of the transmission in progress.
class Tx {
public:
    // Raises the stop flag of the transmission in progress without waiting for it.
    // There is no transmitter yet, so nothing is ever in progress.
    void halt() {}
    // Whether a transmission runs or is armed; the watchdog never reloads the page
    // then. There is no transmitter yet: never.
    bool active_or_armed() const { return false; }

private:
    std::mutex mutex_;
};

// The running UDP listener.
class UdpInput {
private:
    std::mutex mutex_;
};

// The open QSO database and the shared-log identity.
class QsoDb {
private:
    std::mutex mutex_;
};

// Cluster spots, node status and the running cluster sessions.
class Cluster {
private:
    std::mutex mutex_;
};

// The remote-screen server.
class RemoteState {
private:
    std::mutex mutex_;
};

// The phone-link record.
class WyrApp {
private:
    std::mutex mutex_;
};

// The running data link.
class LinkSvc {
public:
    // Shutdown: raises the link's stop flag and waits for its thread. There is no
    // data link yet, so nothing runs.
    void stop() {}

private:
    std::mutex mutex_;
};

// Owns the nine objects; they are created in the order of the members below,
// and handlers and threads look one up by its type.
class ManagedState {
public:
    ManagedState() = default;
    ManagedState(const ManagedState&) = delete;
    ManagedState& operator=(const ManagedState&) = delete;

    template <class T>
    T& get();

private:
    Engine engine_;
    Cat cat_;
    Tx tx_;
    UdpInput udp_input_;
    QsoDb qso_db_;
    Cluster cluster_;
    RemoteState remote_;
    WyrApp wyrapp_;
    LinkSvc link_;
};

template <class T>
T& ManagedState::get() {
    if constexpr (std::is_same_v<T, Engine>)
        return engine_;
    else if constexpr (std::is_same_v<T, Cat>)
        return cat_;
    else if constexpr (std::is_same_v<T, Tx>)
        return tx_;
    else if constexpr (std::is_same_v<T, UdpInput>)
        return udp_input_;
    else if constexpr (std::is_same_v<T, QsoDb>)
        return qso_db_;
    else if constexpr (std::is_same_v<T, Cluster>)
        return cluster_;
    else if constexpr (std::is_same_v<T, RemoteState>)
        return remote_;
    else if constexpr (std::is_same_v<T, WyrApp>)
        return wyrapp_;
    else if constexpr (std::is_same_v<T, LinkSvc>)
        return link_;
    else
        static_assert(!sizeof(T), "not a managed state object");
}

}  // namespace wyr
