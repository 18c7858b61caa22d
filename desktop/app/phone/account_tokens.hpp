#pragma once
// The account token and the claim that follows a pairing: a token fetch with a growing back-off
// after failures, its outcome turned into the link state, the token handed to the relay link;
// and the poll, on a task of its own, that asks every 2 s for at most 600 s whether the phone
// has claimed this decoder. Neither holds the phone-link lock across a request or a pause; the
// phone link's tick starts each fetch as a task of its own, so the transmit guard never waits
// for the account service.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/thread_pool.hpp>

#include "account_client.hpp"
#include "account_host.hpp"

namespace wyr::phone {

struct ClaimWaits {
    std::chrono::milliseconds every{2000};
    std::chrono::milliseconds window{600'000};
    std::chrono::milliseconds save_pause{200};  // between the save attempts of a claimed secret
};

// "Can't reach", "removed", ... as the phone link shows them.
remote::LinkState link_state_of(const remote::DecoderError& error);

// The wait before the next fetch after `failures` failed ones in a row: 5, 10, 30, then 60 s.
std::chrono::seconds token_back_off(std::uint32_t failures);

class AccountTokens {
public:
    using Clock = std::chrono::steady_clock;

    AccountTokens(AccountHost& host, std::string decoder_version, AccountLimits limits = decoder_call_limits(),
                  ClaimWaits waits = {}, std::function<Clock::time_point()> now = Clock::now);
    // As stop().
    ~AccountTokens();
    AccountTokens(const AccountTokens&) = delete;
    AccountTokens& operator=(const AccountTokens&) = delete;

    // One token fetch, unless one is under way, the feature is off or the decoder is not linked
    // (then nothing happens at all). Blocks for the request, at most the decoder call's limit.
    void refresh();
    // The poll after a pairing start, on a task of its own.
    void spawn_claim_poll(std::string relay_url, std::string device_id, std::string claim_code,
                          std::uint64_t generation);
    // Ends the claim polls at their next wait, waits for them and starts no more. The phone
    // link's own tasks may still call refresh() until they end.
    void stop();

private:
    void claim_poll(const std::string& relay_url, const std::string& device_id, const std::string& claim_code,
                    std::uint64_t generation);
    void failed_fetch();
    // False once the object is being destroyed.
    bool pause(std::chrono::milliseconds length);

    AccountHost& host_;
    const std::string version_;
    const AccountLimits limits_;
    const ClaimWaits waits_;
    const std::function<Clock::time_point()> now_;

    // Guards stopping_: the destructor wakes the pauses.
    std::mutex stop_mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    // Two claim polls at once: the old one ends at its next wait.
    boost::asio::thread_pool tasks_{2};
};

}  // namespace wyr::phone
