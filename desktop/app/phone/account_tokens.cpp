#include "account_tokens.hpp"

#include <boost/asio/post.hpp>
#include <exception>
#include <limits>

namespace wyr::phone {
namespace {

using remote::DecoderError;
using remote::DecoderProblem;
using remote::LinkState;
using remote::LinkStateKind;

constexpr const char* kClaimNotSaved =
    "Could not save the account link to disk. Check the program's data folder and pair again.";

// Up to three more attempts after the first failed one.
constexpr int kSaveRetries = 3;

}  // namespace

LinkState link_state_of(const DecoderError& error) {
    switch (error.problem) {
        case DecoderProblem::unreachable: return {LinkStateKind::unreachable, {}};
        case DecoderProblem::unauthorized: return {LinkStateKind::removed, {}};
        case DecoderProblem::no_plan: return {LinkStateKind::no_plan, {}};
        case DecoderProblem::declaration_required: return {LinkStateKind::declaration, {}};
        case DecoderProblem::suspended: return {LinkStateKind::suspended, {}};
        case DecoderProblem::other: return {LinkStateKind::error, error.text};
    }
    return {LinkStateKind::error, error.text};
}

std::chrono::seconds token_back_off(std::uint32_t failures) {
    static constexpr std::chrono::seconds kSteps[] = {std::chrono::seconds(5), std::chrono::seconds(10),
                                                      std::chrono::seconds(30)};
    return failures < std::size(kSteps) ? kSteps[failures] : std::chrono::seconds(60);
}

AccountTokens::AccountTokens(AccountHost& host, std::string decoder_version, AccountLimits limits, ClaimWaits waits,
                             std::function<Clock::time_point()> now)
    : host_(host), version_(std::move(decoder_version)), limits_(limits), waits_(waits), now_(std::move(now)) {}

AccountTokens::~AccountTokens() {
    stop();
}

void AccountTokens::stop() {
    {
        const std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    tasks_.join();
}

void AccountTokens::failed_fetch() {
    const Clock::time_point now = now_();
    host_.update_token_book([&](TokenBook& book) {
        book.in_flight = false;
        book.retry_at = now + token_back_off(book.failures);
        if (book.failures != std::numeric_limits<std::uint32_t>::max()) ++book.failures;
    });
}

void AccountTokens::refresh() {
    if (!host_.enabled()) return;
    const LinkIdentity identity = host_.identity();
    if (identity.decoder_secret.empty()) return;
    // A second request while one is under way is dropped, not queued.
    bool under_way = false;
    host_.update_token_book([&](TokenBook& book) {
        under_way = book.in_flight;
        book.in_flight = true;
    });
    if (under_way) return;
    DecoderOutcome<remote::TokenInfo> outcome = DecoderError{};
    try {
        DecoderClient client(identity.relay_url, limits_);
        client.with_decoder_version(version_);
        outcome = client.fetch_decoder_token(identity.device_id, identity.decoder_secret);
    } catch (const std::exception&) {
        // A fault of our own counts for the back-off and leaves the link state alone.
        failed_fetch();
        host_.show_state();
        return;
    }
    if (auto* token = std::get_if<remote::TokenInfo>(&outcome)) {
        host_.update_token_book([&](TokenBook& book) {
            book.in_flight = false;
            book.refresh_after = token->refresh_after;
            book.retry_at.reset();
            book.failures = 0;
        });
        // A token that arrives after the switch-off starts no relay link.
        if (host_.enabled()) host_.use_token(token->token);
        host_.show_link_state({LinkStateKind::active, {}});
        return;
    }
    const DecoderError& error = std::get<DecoderError>(outcome);
    if (error.problem == DecoderProblem::unauthorized) {
        // The service no longer knows this decoder: nothing is fetched again until a new
        // link or pairing brings a secret.
        (void)host_.store_decoder_secret("");
        host_.stop_relay();
        host_.update_token_book([](TokenBook& book) {
            book.in_flight = false;
            book.failures = 0;
        });
    } else {
        failed_fetch();
    }
    host_.show_link_state(link_state_of(error));
}

void AccountTokens::spawn_claim_poll(std::string relay_url, std::string device_id, std::string claim_code,
                                     std::uint64_t generation) {
    {
        const std::lock_guard lock(stop_mutex_);
        if (stopping_) return;
    }
    boost::asio::post(tasks_, [this, relay_url = std::move(relay_url), device_id = std::move(device_id),
                               claim_code = std::move(claim_code), generation] {
        try {
            claim_poll(relay_url, device_id, claim_code, generation);
        } catch (...) {
            // A poll's failure ends that poll alone; the operator may pair again.
        }
    });
}

bool AccountTokens::pause(std::chrono::milliseconds length) {
    std::unique_lock lock(stop_mutex_);
    return !wake_.wait_for(lock, length, [this] { return stopping_; });
}

void AccountTokens::claim_poll(const std::string& relay_url, const std::string& device_id,
                               const std::string& claim_code, std::uint64_t generation) {
    const Clock::time_point deadline = now_() + waits_.window;
    while (now_() < deadline) {
        if (!pause(waits_.every)) return;
        // A newer pairing, a switch-off or a secret got some other way ends the poll unasked.
        if (host_.pairing_generation() != generation || !host_.enabled() || !host_.identity().decoder_secret.empty())
            return;
        DecoderOutcome<std::optional<std::string>> outcome = std::optional<std::string>{};
        try {
            outcome = DecoderClient(relay_url, limits_).claim_decoder(device_id, claim_code);
        } catch (const std::exception&) {
            continue;
        }
        if (const auto* error = std::get_if<DecoderError>(&outcome)) {
            if (error->problem == DecoderProblem::unreachable) continue;
            host_.show_link_state(link_state_of(*error));
            return;
        }
        const auto& secret = std::get<std::optional<std::string>>(outcome);
        if (!secret) continue;
        bool saved = host_.store_decoder_secret(*secret);
        // The pauses come without the phone-link lock, so the tick goes on meanwhile.
        for (int retry = 0; !saved && retry < kSaveRetries; ++retry) {
            if (!pause(waits_.save_pause)) return;
            saved = host_.save();
        }
        if (!saved) {
            // The secret stays in memory: the tick's next refresh check fetches a token with it.
            host_.show_link_state({LinkStateKind::error, kClaimNotSaved});
            return;
        }
        refresh();
        return;
    }
}

}  // namespace wyr::phone
