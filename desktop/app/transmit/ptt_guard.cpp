/*
 * Ties a keyed transmitter to a scope: key obtains an owner and keys for it, and release or the
 * destructor unkeys for that same owner.
 */
#include "ptt_guard.hpp"

#include <thread>

namespace wyr::transmit {

Result<PttGuard> PttGuard::key(Cat& cat) {
    const PttOwner owner = cat.new_ptt_owner();
    if (auto keyed = cat.key_ptt(owner); !keyed.ok()) return keyed.error();
    return PttGuard(cat, owner);
}

PttGuard::PttGuard(PttGuard&& other) noexcept : cat_(other.cat_), owner_(other.owner_), keyed_(other.keyed_) {
    // The emptied guard must not unkey when it is destroyed.
    other.keyed_ = false;
}

PttGuard::~PttGuard() {
    (void)release();
}

Result<> PttGuard::release() {
    if (!keyed_) return success();
    // Cleared before the attempts, so the destructor does not repeat them after a failure.
    keyed_ = false;
    if (cat_->release_ptt(owner_).ok()) return success();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (cat_->release_ptt(owner_).ok()) return success();
    cat_->retry_release_in_background(owner_);
    return Result<>::failure(ErrorCode::io, kPttReleaseFailed);
}

}  // namespace wyr::transmit
