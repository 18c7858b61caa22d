#pragma once
// The maker's account link and ticket service as one local HTTPS fake, under a CA made at the
// start that this process trusts through SSL_CERT_FILE. Signing in links the decoder and hands
// out its secret; every ticket request must then carry that decoder's two headers. Tickets,
// notes and files live in memory in the shapes the support view reads, starting with one ticket
// that the maker has answered, and the first screenshot upload fails once.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "https_fake.hpp"

namespace smoke {

class TicketDeskFake {
public:
    static constexpr const char* kEmail = "op@example.org";
    static constexpr const char* kPassword = "smoke-password-7d1c";
    static constexpr const char* kSeededSubject = "Rig stops answering on 20m";
    static constexpr const char* kFailedUpload = "storage is busy";

    TicketDeskFake();

    // wss://127.0.0.1:PORT/ws: the account and the tickets live on the relay's host.
    std::string relay_url() const;
    // The decoder secret handed out by the link, empty before it.
    std::string decoder_secret() const;
    // Every ticket as the service holds it, newest first; files with their Base64 data.
    std::vector<nlohmann::json> tickets() const;
    // Requests refused for their decoder headers.
    int refused() const;

private:
    static constexpr std::uint64_t kServedIds = 9;

    wyr::testing::Reply link(const wyr::testing::RecordedRequest& request);
    wyr::testing::Reply all_tickets(const wyr::testing::RecordedRequest& request);
    wyr::testing::Reply one_ticket(const wyr::testing::RecordedRequest& request, std::uint64_t id,
                                   const std::string& what);
    bool known_decoder(const wyr::testing::RecordedRequest& request);

    wyr::testing::TrustedCa trusted_;
    wyr::testing::HttpsFake fake_{trusted_.ca.leaf({"127.0.0.1"})};
    // Guards everything below: the fake's thread answers, the walk reads.
    mutable std::mutex mutex_;
    std::string device_id_;
    std::string decoder_secret_;
    std::vector<nlohmann::json> tickets_;  // oldest first; a ticket's id is its place + 1
    bool screenshot_failed_ = false;
    int refused_ = 0;
};

}  // namespace smoke
