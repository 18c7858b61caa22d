#pragma once
// A send or receive time limit on a socket (SO_SNDTIMEO or SO_RCVTIMEO).
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>

namespace wyr {

// Best effort: a socket without the limit still gets one from its caller's own wait.
inline void set_socket_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace wyr
