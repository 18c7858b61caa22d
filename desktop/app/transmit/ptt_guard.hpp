#pragma once
// A keyed transmitter that unkeys when its holder gives it up, whichever way its scope ends.
#include "cat.hpp"

namespace wyr::transmit {

inline constexpr const char* kPttReleaseFailed = "PTT release failed, the radio may still be transmitting";

class PttGuard {
public:
    // Keys the transmitter for a new owner; fails with the rig's text and no guard.
    static Result<PttGuard> key(Cat& cat);
    PttGuard(PttGuard&& other) noexcept;
    PttGuard& operator=(PttGuard&&) = delete;
    ~PttGuard();  // releases, when that has not been done

    // Unkeys (once: a second call does nothing), trying again 50 ms after a failure. When both
    // fail the radio may still transmit: the release goes on in the background and the answer
    // is kPttReleaseFailed.
    Result<> release();

private:
    PttGuard(Cat& cat, PttOwner owner) : cat_(&cat), owner_(owner) {}
    Cat* cat_;
    PttOwner owner_;
    bool keyed_ = true;
};

}  // namespace wyr::transmit
