/*
 * Each request passes from the fake HTTPS server to tickets() or one(), which first ask refused()
 * for a scripted fault or a credential failure and only then read or change the stored tickets.
 * The constructor registers the paths, so the ids that have a route are fixed before the first
 * request. The scripted fault and the ticket list share one mutex, because handlers run on the
 * fake's thread while the test calls fail_next() and ticket().
 */
#pragma once
// The maker's ticket service on a local HTTPS fake with a test CA: it checks both decoder
// headers against one provisioned decoder and keeps tickets, notes and files in memory, in the
// shapes the support view reads. A scripted fault answers the next request instead.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "https_fake.hpp"

namespace wyr::support::testing {

inline constexpr const char* kDeviceId = "dev-7f3a9c21";
inline constexpr const char* kDecoderSecret = "dsec-PLANTED-8c1e44b0d2";

class TicketService {
public:
    TicketService() {
        fake.route("/v1/decoder/tickets", [this](const wyr::testing::RecordedRequest& r) { return tickets(r); });
        // Ids 0 to 4 get routes. Id 0 never names a ticket, so its route shows the 404 of one().
        for (std::uint64_t id = 0; id <= kServedIds; ++id) serve(id);
        // The largest 64-bit id gets a route too, so a path with a twenty-digit number reaches the
        // same 404.
        serve(UINT64_MAX);
    }

    // wss://127.0.0.1:PORT/ws, as the phone link holds it.
    std::string relay_url() const { return "wss://127.0.0.1:" + std::to_string(fake.port()) + "/ws"; }

    // The next request gets `reply`, whatever it asks.
    void fail_next(wyr::testing::Reply reply) {
        const std::lock_guard lock(mutex_);
        // A second call before any request arrives replaces the first fault; they do not queue.
        fault_ = std::move(reply);
    }
    nlohmann::json ticket(std::uint64_t id) const {
        const std::lock_guard lock(mutex_);
        // The copy is made under the lock, so the test can keep it while later requests change the
        // ticket. An unknown id gives null, and so does 0.
        return id < tickets_.size() ? tickets_[id] : nlohmann::json();
    }
    // Every body that reached the service.
    std::string all_bodies() const {
        std::string all;
        for (const auto& request : fake.requests()) all += request.body + "\n";
        return all;
    }

    wyr::testing::TrustedCa trusted;
    wyr::testing::HttpsFake fake{trusted.ca.leaf({"127.0.0.1", "localhost"})};

private:
    // Bounds both the routes and the number of tickets, so each id that tickets() gives out has
    // its paths.
    static constexpr std::uint64_t kServedIds = 4;

    // The handlers keep `this` and a copy of the id. The mutex member makes the class neither
    // copyable nor movable, so that pointer stays right for the object's life.
    void serve(std::uint64_t id) {
        const std::string path = "/v1/decoder/tickets/" + std::to_string(id);
        fake.route(path, [this, id](const auto& r) { return one(r, id, ""); });
        fake.route(path + "/reply", [this, id](const auto& r) { return one(r, id, "reply"); });
        fake.route(path + "/files", [this, id](const auto& r) { return one(r, id, "files"); });
    }

    // The caller must already hold mutex_; locking it again here would be undefined, as std::mutex
    // is not recursive.
    std::optional<wyr::testing::Reply> refused(const wyr::testing::RecordedRequest& r) {
        // The fault comes before the header check, so a request with wrong credentials uses it up
        // as well.
        if (fault_) {
            auto reply = std::move(*fault_);
            // Moving from the value leaves the optional engaged; without the reset the fault would
            // answer every later request.
            fault_.reset();
            return reply;
        }
        const auto id = r.headers.find("x-wyr-decoder-id");
        const auto secret = r.headers.find("x-wyr-decoder-secret");
        if (id == r.headers.end() || secret == r.headers.end() || id->second != kDeviceId ||
            secret->second != kDecoderSecret)
            return wyr::testing::Reply::with_status(401, R"({"error":"Unknown decoder."})");
        return std::nullopt;
    }

    wyr::testing::Reply tickets(const wyr::testing::RecordedRequest& r) {
        const std::lock_guard lock(mutex_);
        if (auto reply = refused(r)) return *reply;
        if (r.method == "GET") {
            nlohmann::json list = nlohmann::json::array();
            // Starts at 1 because slot 0 is the null placeholder.
            for (std::size_t id = 1; id < tickets_.size(); ++id) {
                // A copy, so erasing the long fields leaves the stored ticket whole for one().
                nlohmann::json summary = tickets_[id];
                for (const char* key : {"body", "files", "notes"}) summary.erase(key);
                list.push_back(summary);
            }
            return wyr::testing::Reply::json(nlohmann::json{{"tickets", list}}.dump());
        }
        const auto body = nlohmann::json::parse(r.body);
        // With only the placeholder stored the size is 1, so the first ticket gets id 1, equal to
        // its index.
        const std::uint64_t id = tickets_.size();
        // After four tickets the next id would be 5, which has no route.
        if (id > kServedIds) return wyr::testing::Reply::with_status(507, R"({"error":"Too many tickets."})");
        tickets_.push_back({{"id", id}, {"category", body["category"]}, {"subject", body["subject"]},
                            {"body", body["body"]}, {"status", "submitted"}, {"source", "decoder"},
                            {"files", nlohmann::json::array()}, {"notes", nlohmann::json::array()}});
        return wyr::testing::Reply::with_status(201, nlohmann::json{{"id", id}, {"status", "submitted"}}.dump());
    }

    wyr::testing::Reply one(const wyr::testing::RecordedRequest& r, std::uint64_t id, const std::string& what) {
        const std::lock_guard lock(mutex_);
        if (auto reply = refused(r)) return *reply;
        // Slot 0 exists in the vector, so the size check alone would let id 0 through.
        if (id == 0 || id >= tickets_.size())
            return wyr::testing::Reply::with_status(404, R"({"error":"Ticket not found."})");
        nlohmann::json& ticket = tickets_[id];
        if (what.empty()) return wyr::testing::Reply::json(ticket.dump());
        const auto body = nlohmann::json::parse(r.body);
        if (what == "reply") {
            ticket["notes"].push_back({{"author", "user"}, {"body", body["body"]}});
        } else {
            // Worked out from the text's length without decoding: 8 characters give 8 / 4 * 3 = 6,
            // with padding counted like data.
            const std::size_t size = body["data_b64"].get<std::string>().size() / 4 * 3;
            // File ids start at 1 within each ticket; the size is read before the new entry is
            // added.
            ticket["files"].push_back({{"id", ticket["files"].size() + 1},
                                       {"kind", body["kind"]},
                                       {"name", body["name"]},
                                       {"mime", body["mime"]},
                                       {"data_b64", body["data_b64"]},
                                       {"size", size}});
        }
        return wyr::testing::Reply::json(R"({"ok":true})");
    }

    // Guards fault_ and tickets_: the fake's thread answers, the test reads.
    mutable std::mutex mutex_;
    std::optional<wyr::testing::Reply> fault_;
    std::vector<nlohmann::json> tickets_{nlohmann::json()};  // index = id; 0 is never given
};

}  // namespace wyr::support::testing
