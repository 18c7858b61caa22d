/*
 * Plays the account and ticket service in memory, behind routes that the constructor registers on
 * a local HTTPS fake. A sign-in through the link route stores a device id and secret, and the
 * ticket routes refuse requests until their headers carry that pair. The handlers and the public
 * readers share one mutex, so a reader gets a copy of a settled state while the fake goes on
 * answering. Tickets are only appended, which keeps a ticket's id equal to its place plus one.
 */
#include "ticket_desk_fake.hpp"

#include <chrono>

namespace smoke {
namespace {

using wyr::testing::RecordedRequest;
using wyr::testing::Reply;
using nlohmann::json;

std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Reply error(unsigned status, const std::string& text) {
    return Reply::with_status(status, json{{"error", text}}.dump());
}

json body_of(const RecordedRequest& request) {
    // With exceptions turned off, malformed JSON comes back as a discarded value, which fails the
    // callers' is_object() checks and so becomes an error reply.
    return json::parse(request.body, nullptr, false);
}

}  // namespace

TicketDeskFake::TicketDeskFake() {
    // One clock reading serves the whole seed, so the maker's note and updated_at agree exactly:
    // created two hours ago, answered ten minutes ago.
    const std::int64_t now = now_s();
    tickets_.push_back({{"id", 1},
                        {"subject", kSeededSubject},
                        {"category", "bug"},
                        {"status", "reviewed"},
                        {"created_at", now - 7200},
                        {"updated_at", now - 600},
                        {"body", "After a band change the rig stops answering.\nIt comes back after a restart."},
                        {"files", json::array({{{"id", 1}, {"kind", "log"}, {"name", "decoder-log.txt"}, {"size", 1200}}})},
                        {"notes", json::array({{{"at", now - 600},
                                                {"author", "admin"},
                                                {"body", "Thanks. Which rig and which connection do you use?"}}})}});
    fake_.route("/v1/decoder/link", [this](const RecordedRequest& r) { return link(r); });
    fake_.route("/v1/decoder/tickets", [this](const RecordedRequest& r) { return all_tickets(r); });
    // Routes for all nine ids exist from the start, before their tickets do; one_ticket answers
    // 404 for an id not yet filled. The handlers capture this, so the object has to stay at its
    // address while the fake serves.
    for (std::uint64_t id = 1; id <= kServedIds; ++id) {
        const std::string path = "/v1/decoder/tickets/" + std::to_string(id);
        fake_.route(path, [this, id](const RecordedRequest& r) { return one_ticket(r, id, ""); });
        fake_.route(path + "/reply", [this, id](const RecordedRequest& r) { return one_ticket(r, id, "reply"); });
        fake_.route(path + "/files", [this, id](const RecordedRequest& r) { return one_ticket(r, id, "files"); });
    }
}

std::string TicketDeskFake::relay_url() const {
    return "wss://127.0.0.1:" + std::to_string(fake_.port()) + "/ws";
}

std::string TicketDeskFake::decoder_secret() const {
    const std::lock_guard lock(mutex_);
    return decoder_secret_;
}

std::vector<json> TicketDeskFake::tickets() const {
    const std::lock_guard lock(mutex_);
    // Reverse iterators turn the oldest-first store into newest first, and the copy is made while
    // the lock is still held.
    return {tickets_.rbegin(), tickets_.rend()};
}

int TicketDeskFake::refused() const {
    const std::lock_guard lock(mutex_);
    return refused_;
}

Reply TicketDeskFake::link(const RecordedRequest& request) {
    const std::lock_guard lock(mutex_);
    const json body = body_of(request);
    // is_object() has to come before value(), which throws on anything that is not an object.
    if (request.method != "POST" || !body.is_object() || body.value("email", "") != kEmail ||
        body.value("password", "") != kPassword)
        return error(401, "Wrong email or password.");
    // The secret is the same at each link, so a later sign-in with another device id makes
    // requests under the earlier id fail.
    device_id_ = body.value("device_id", "");
    decoder_secret_ = "smoke-decoder-secret-5be0a913";
    return Reply::json(json{{"device_id", device_id_}, {"decoder_secret", decoder_secret_}}.dump());
}

// The caller must already hold mutex_: this reads the link state and counts refusals, and locking
// the non-recursive mutex again here would deadlock.
bool TicketDeskFake::known_decoder(const RecordedRequest& request) {
    const auto id = request.headers.find("x-wyr-decoder-id");
    const auto secret = request.headers.find("x-wyr-decoder-secret");
    // Before a link both stored values are empty, so without the empty() test two blank headers
    // would match.
    const bool known = !decoder_secret_.empty() && id != request.headers.end() && secret != request.headers.end() &&
                       id->second == device_id_ && secret->second == decoder_secret_;
    if (!known) ++refused_;
    return known;
}

Reply TicketDeskFake::all_tickets(const RecordedRequest& request) {
    const std::lock_guard lock(mutex_);
    if (!known_decoder(request)) return error(401, "Unknown decoder.");
    // Only GET lists; every other method goes on to create a ticket.
    if (request.method == "GET") {
        json list = json::array();
        for (auto t = tickets_.rbegin(); t != tickets_.rend(); ++t)
            list.push_back({{"id", (*t)["id"]}, {"subject", (*t)["subject"]}, {"status", (*t)["status"]},
                            {"updated_at", (*t)["updated_at"]}});
        return Reply::json(json{{"tickets", list}}.dump());
    }
    const json body = body_of(request);
    if (!body.is_object()) return error(400, "The ticket is not JSON.");
    // Stops at the number of ids that have routes, since a tenth ticket could not be reached.
    if (tickets_.size() == kServedIds) return error(507, "Too many tickets.");
    const std::int64_t now = now_s();
    // With only the seeded ticket present, the first new one gets id 2 and lands at index 1.
    const std::size_t id = tickets_.size() + 1;
    tickets_.push_back({{"id", id},
                        {"subject", body.value("subject", "")},
                        {"category", body.value("category", "")},
                        {"status", "submitted"},
                        {"created_at", now},
                        {"updated_at", now},
                        {"body", body.value("body", "")},
                        {"device_info", body.value("device_info", "")},
                        {"files", json::array()},
                        {"notes", json::array()}});
    return Reply::with_status(201, json{{"id", id}, {"status", "submitted"}}.dump());
}

// An empty what shows the ticket, "reply" adds a note, and anything else is taken as a file
// upload. The path alone decides this; the HTTP method is not looked at.
Reply TicketDeskFake::one_ticket(const RecordedRequest& request, std::uint64_t id, const std::string& what) {
    const std::lock_guard lock(mutex_);
    if (!known_decoder(request)) return error(401, "Unknown decoder.");
    if (id > tickets_.size()) return error(404, "Ticket not found.");
    // A reference, so the changes below reach the stored ticket. Ids start at 1 in the
    // constructor's loop, so the index cannot wrap.
    json& ticket = tickets_[id - 1];
    if (what.empty()) {
        // Works on a copy, so dropping the Base64 data from the reply leaves it in place for
        // tickets(). Erasing a missing key does nothing, as with the seeded file.
        json shown = ticket;
        for (json& file : shown["files"]) file.erase("data_b64");
        return Reply::json(shown.dump());
    }
    const json body = body_of(request);
    if (!body.is_object()) return error(400, "The request is not JSON.");
    ticket["updated_at"] = now_s();
    if (what == "reply") {
        ticket["notes"].push_back({{"at", now_s()}, {"author", "user"}, {"body", body.value("body", "")}});
        return Reply::json(R"({"ok":true})");
    }
    // The flag is shared by all tickets: one screenshot fails in the object's lifetime, nothing of
    // it is stored, and a retry gets through.
    if (body.value("kind", "") == "screenshot" && !screenshot_failed_) {
        screenshot_failed_ = true;
        return error(500, kFailedUpload);
    }
    if (ticket["files"].size() >= 4) return error(400, "A ticket can hold 4 files.");
    const std::string data = body.value("data_b64", "");
    // Every four Base64 characters count as three bytes, padding included, so 1600 characters give
    // a size of 1200.
    ticket["files"].push_back({{"id", ticket["files"].size() + 1},
                               {"kind", body.value("kind", "")},
                               {"name", body.value("name", "")},
                               {"mime", body.value("mime", "")},
                               {"size", data.size() / 4 * 3},
                               {"data_b64", data}});
    return Reply::json(R"({"ok":true})");
}

}  // namespace smoke
