#pragma once
// The requests of the maker's support-ticket service on the platform's HTTPS client: one new
// client per request, the linked decoder's id and secret in two headers that never leave the
// service's own https origin (redirects elsewhere, or to http, are refused), answers of at most
// 4 MiB, each request bounded in time. Every call blocks: run it on a pool thread. No text made
// here holds a header value or an answer's body.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "wyr/remote/ticket.hpp"

namespace wyr::support {

struct TicketLimits {
    // For the whole request: name lookup, connecting, redirects and reading the answer.
    std::chrono::milliseconds total_timeout{60'000};
    std::chrono::milliseconds connect_timeout{30'000};
    std::size_t max_answer_bytes = 4 * 1024 * 1024;
};

template <class T>
using TicketOutcome = std::variant<T, remote::TicketError>;

// What one method of TicketClient sends: the verb, the path below the base, and the body.
enum class TicketMethod { get, post };

class TicketClient {
public:
    // The base is the relay's host as the account service's (https://host for wss://host/ws).
    TicketClient(std::string_view relay_url, std::string device_id, std::string decoder_secret,
                 TicketLimits limits = {});

    const std::string& base_url() const { return base_url_; }

    // The service's answer, unchanged.
    TicketOutcome<nlohmann::json> list_tickets() const;
    TicketOutcome<nlohmann::json> get_ticket(std::uint64_t id) const;
    // The new ticket's number; a missing or unusable one fails although the ticket may exist.
    TicketOutcome<std::uint64_t> create_ticket(const std::string& category, const std::string& subject,
                                               const std::string& body, const std::string& device_info) const;
    TicketOutcome<std::monostate> reply_ticket(std::uint64_t id, const std::string& body) const;
    // `data` goes as standard Base64 in "data_b64".
    TicketOutcome<std::monostate> attach_ticket_file(std::uint64_t id, const std::string& kind,
                                                     const std::string& name, const std::string& mime,
                                                     std::string_view data) const;

    // The one exchange under all of the above: the answer of a status below 400 as JSON.
    TicketOutcome<nlohmann::json> ticket_call(TicketMethod method, std::string_view path,
                                              const nlohmann::json* body) const;

private:
    std::string base_url_;
    std::string device_id_;
    std::string decoder_secret_;
    TicketLimits limits_;
};

}  // namespace wyr::support
