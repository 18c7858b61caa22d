/*
 * Keeps the settings, the upload queue and the send schedule in memory and writes the record to
 * disk after changes. One mutex guards all of it, and the helpers ending in _locked expect it to
 * be held. The uploader alternates take_batch and apply_outcome: the first copies contacts from
 * the front of the queue and marks them in flight, the request runs without the lock, and the
 * second decides by the answer what leaves the queue and when to try again. Each batch taken must
 * come back with an outcome, or in_flight_ stays set, no further batch is given out and a new Hold
 * waits for good.
 */
#include "wyrlog_state.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "applog.hpp"
#include "files.hpp"
#include "wyr/redact.hpp"

namespace wyr::logbook {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTag = "wyrlog";
constexpr std::string_view kBlank = " \t\n\r\f\v";

// The result points into `text` and must not outlive it. All-blank text is caught first, because
// substr would throw on npos.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

bool starts_with_https(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    // std::equal reads as many characters of `text` as the scheme has, so shorter text has to
    // leave here. Only the address is lowered; the scheme is in lower case already.
    if (text.size() < scheme.size()) return false;
    return std::equal(scheme.begin(), scheme.end(), text.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

// "K1ABC 2024-03-05 12:34:56": how the program log names a contact.
std::string contact_label(const log::QsoDto& qso) {
    const Json contact = wyrlog_qso_json(qso);
    return fmt::format("{} {} {}", qso.call, contact["date"].get<std::string>(), contact["time"].get<std::string>());
}

// The general back-off after `failures` failures in a row.
std::int64_t back_off_secs(std::uint32_t failures) {
    // `failures` counts those before the present one: the first failure waits one minute, the
    // second five, each later one thirty.
    if (failures == 0) return 60;
    if (failures == 1) return 300;
    return 1800;
}

// One of the three is enough, even at 0: {"added":0} counts as the service's own answer.
bool carries_counts(const Json& reply) {
    return count_member(reply, "added") || count_member(reply, "duplicates") || count_member(reply, "skipped");
}

}  // namespace

std::int64_t unix_now_secs() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::optional<std::string> normalised_server(std::string_view given, std::string_view default_server) {
    std::string_view server = trimmed(given);
    while (!server.empty() && server.back() == '/') server.remove_suffix(1);
    // Tested after the slashes are gone, so "/" alone also gives the default.
    if (server.empty()) return std::string(default_server);
    if (!starts_with_https(server) || server.find(' ') != std::string_view::npos) return std::nullopt;
    return std::string(server);
}

std::string key_tail(std::string_view key) {
    // Counts characters, not bytes: a continuation byte belongs to the character before it.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < key.size(); ++i)
        if ((static_cast<unsigned char>(key[i]) & 0xC0) != 0x80) starts.push_back(i);
    // "abcdef" has starts 0 to 5, so the tail begins at starts[2] and is "cdef". With four
    // characters or fewer the tail would be the whole key, so none is given.
    if (starts.size() <= 4) return "";
    return std::string(key.substr(starts[starts.size() - 4]));
}

// Touches neither the file nor the credential store; both wait for load_locked.
WyrlogState::WyrlogState(WyrlogSetup setup) : setup_(std::move(setup)), batch_(setup_.limits.batch) {}

void WyrlogState::load() {
    const std::lock_guard lock(mutex_);
    load_locked();
}

// For troubles that belong both in the program log and in the status. The log line comes first
// because the text is moved away after it.
void WyrlogState::note_locked(std::string text) {
    program_log_line(kTag, text);
    last_error_ = std::move(text);
}

void WyrlogState::load_locked() {
    if (loaded_) return;
    // Set before the work, so a load that fails is not repeated at each call.
    loaded_ = true;
    batch_ = setup_.limits.batch;
    // The store is read before the file, so its key stands even when the file is missing or
    // unreadable.
    if (setup_.credentials != nullptr) {
        const auto stored = setup_.credentials->get(kWyrlogKeyEntry);
        if (stored.ok()) {
            saved_.key = stored.value().value_or("");
        } else {
            note_locked("The system keyring could not be read, so the WYRlog key is not known (" +
                        stored.error().text + ").");
        }
    }
    // Each way out from here on runs this, so the server is filled in and the key registered
    // whatever became of the file.
    const auto finish = [this] {
        if (trimmed(saved_.server).empty()) saved_.server = setup_.default_server;
        if (!saved_.key.empty()) register_known_secret(saved_.key);
    };
    const auto dir = setup_.data_dir ? setup_.data_dir() : Result<fs::path>::failure(ErrorCode::io, "no folder");
    if (!dir.ok()) {
        // Also keeps save_locked away from setup_.data_dir, which may hold no function here.
        saving_blocked_ = true;
        finish();
        return;
    }
    const fs::path file = dir.value() / kWyrlogFileName;
    std::error_code ec;
    // An error while asking counts as present; taken as absent, a file that is there could be
    // overwritten by the next save.
    const bool present = fs::exists(file, ec) || ec;
    if (!present) {
        finish();
        return;
    }
    const bool regular = fs::is_regular_file(file, ec);
    const auto bytes = regular ? read_file_bytes(file) : std::nullopt;
    if (!bytes) {
        saving_blocked_ = true;
        note_locked(fmt::format("wyrlog.json could not be read ({}); nothing is saved until it can be.",
                                regular ? std::strerror(errno) : "it is not a file"));
        finish();
        return;
    }
    auto read = read_wyrlog_file(*bytes);
    if (!read.ok()) {
        // With the unreadable text out of the way, later saves can write a new file without
        // destroying it. If the move fails, saving stops instead.
        const auto aside = move_aside_unreadable(file);
        if (aside) {
            program_log_line(kTag, fmt::format("wyrlog.json was unreadable ({}); moved aside to {}",
                                               read.error().text, aside->filename().string()));
        } else {
            saving_blocked_ = true;
            note_locked("wyrlog.json is unreadable and could not be moved aside; nothing is saved until it is.");
        }
        finish();
        return;
    }
    SavedWyrlog stored = std::move(read).value();
    const std::string older_key = std::move(stored.key);
    // The whole record is replaced next, so the key from the credential store has to be carried
    // over or the file's would take its place.
    stored.key = saved_.key;
    saved_ = std::move(stored);
    finish();
    if (!older_key.empty()) {
        // A key from an older file moves into the credential store; until it is there the
        // file keeps it.
        saved_.key = older_key;
        register_known_secret(older_key);
        key_unstored_ = true;
        key_only_in_file_ = true;
        // Tries the store at once: if it takes the key, this same save already writes the file
        // without it; if not, the file is written with it.
        save_locked();
    }
}

void WyrlogState::store_key_locked() {
    if (!key_unstored_ || setup_.credentials == nullptr) return;
    // An empty key means it was cleared, so the entry is removed and not set to an empty text. A
    // refusal leaves the flags as they are, which makes the next save try again.
    const Result<> stored = saved_.key.empty() ? setup_.credentials->remove(kWyrlogKeyEntry)
                                               : setup_.credentials->set(kWyrlogKeyEntry, saved_.key);
    if (stored.ok()) {
        key_unstored_ = false;
        key_only_in_file_ = false;
        return;
    }
    note_locked("The system keyring did not take the WYRlog key (" + stored.error().text +
                "); it is tried again at the next change.");
}

void WyrlogState::save_locked() {
    if (saving_blocked_) return;
    // Has to come before the file's text is built, as its success decides whether the key still
    // goes into the file.
    store_key_locked();
    const auto dir = setup_.data_dir();
    if (!dir.ok()) return;
    const std::string_view file_key = key_only_in_file_ ? std::string_view(saved_.key) : std::string_view();
    const Result<> wrote =
        write_file_atomically(dir.value() / kWyrlogFileName, write_wyrlog_file(saved_, file_key));
    if (!wrote.ok()) note_locked("The WYRlog upload list could not be saved (" + wrote.error().text + ").");
}

// Gives the key's presence and tail in place of the key. A key of four characters or fewer shows
// has_key true with an empty key_tail.
Json WyrlogState::status_locked() const {
    return Json{{"enabled", saved_.enabled},          {"server", saved_.server},
                {"has_key", !saved_.key.empty()},     {"key_tail", key_tail(saved_.key)},
                {"queued", saved_.queue.size()},      {"sent", saved_.sent},
                {"blocked", saved_.blocked},          {"last_error", last_error_}};
}

Json WyrlogState::status() {
    const std::lock_guard lock(mutex_);
    load_locked();
    return status_locked();
}

Result<Json> WyrlogState::set(bool enabled, std::string_view server, const std::optional<std::string>& key) {
    // Uses only the arguments and the constant setup, so it needs no lock.
    const auto address = normalised_server(server, setup_.default_server);
    if (!address) return Error{ErrorCode::invalid_argument, std::string(kServerRefused)};
    const std::lock_guard lock(mutex_);
    load_locked();
    saved_.enabled = enabled;
    saved_.server = *address;
    if (key) {
        const std::string given(trimmed(*key));
        // Storing the same key again changes nothing here: a block after a 401 and a running wait
        // both stay. A different key lifts them.
        if (given != saved_.key) {
            saved_.blocked = false;
            last_error_.clear();
            next_try_ = 0;
            saved_.key = given;
            key_unstored_ = true;
            // A new key never goes into the file, whatever became of the older one.
            key_only_in_file_ = false;
            if (!given.empty()) register_known_secret(given);
        }
    }
    save_locked();
    return status_locked();
}

bool WyrlogState::queue(log::QsoDto qso) {
    const std::lock_guard lock(mutex_);
    load_locked();
    // The blocked flag is not asked: contacts go on gathering while the key is refused, and go out
    // once a new one is set.
    if (!saved_.enabled || saved_.key.empty()) return false;
    saved_.queue.push_back(std::move(qso));
    if (saved_.queue.size() > setup_.limits.queue_limit) {
        // At the limit of 20,000 one more contact gives over = 1; a longer list loaded from the
        // file can give more. The labels are logged before the erase that removes their contacts.
        const std::size_t over = saved_.queue.size() - setup_.limits.queue_limit;
        for (std::size_t i = 0; i < over; ++i)
            program_log_line(kTag, "upload list full; dropped " + contact_label(saved_.queue[i]));
        saved_.queue.erase(saved_.queue.begin(), saved_.queue.begin() + static_cast<std::ptrdiff_t>(over));
        dropped_ += over;
        last_error_ = fmt::format(
            "The upload list was full, so {} of its oldest contact(s) were dropped; the local log keeps "
            "them, and Sync sends them.",
            dropped_);
    }
    save_locked();
    return true;
}

WyrlogState::Access WyrlogState::access() {
    const std::lock_guard lock(mutex_);
    load_locked();
    // Both are copied under one lock, so a change by set cannot pair the old server with the new
    // key.
    return {saved_.server, saved_.key};
}

std::optional<UploadBatch> WyrlogState::take_batch() {
    const std::lock_guard lock(mutex_);
    load_locked();
    // A clock equal to next_try_ is already due, and the 0 left by a success means at once.
    if (!saved_.enabled || saved_.key.empty() || saved_.blocked || saved_.queue.empty() || in_flight_ ||
        holds_ > 0 || setup_.now_secs() < next_try_)
        return std::nullopt;
    // At least 1, even with a configured batch of 0, so that no empty batch is marked in flight.
    // With 250 queued and a batch of 100, three successes take 100, 100 and 50.
    const std::size_t n = std::min(std::max<std::size_t>(batch_, 1), saved_.queue.size());
    // Copies, because the request runs without the lock. The contacts also stay in the queue and
    // the file, so ending the program before the answer does not lose them.
    UploadBatch batch{{}, {}, saved_.server, saved_.key};
    for (std::size_t i = 0; i < n; ++i) {
        batch.contacts.push_back(wyrlog_qso_json(saved_.queue[i]));
        batch.labels.push_back(contact_label(saved_.queue[i]));
    }
    // Set under the same lock as the test above, so two callers cannot both take a batch.
    in_flight_ = true;
    return batch;
}

void WyrlogState::apply_outcome(const UploadBatch& batch, const WyrlogReply& reply) {
    const std::lock_guard lock(mutex_);
    // Comes before the return for a replaced key, so that outcome ends the flight too. Waiting
    // holds go on once this call releases the mutex.
    in_flight_ = false;
    answered_.notify_all();
    // An answer about a key that has been replaced meanwhile says nothing about the new one.
    if (saved_.key != batch.key) {
        // Its contacts stay queued and are offered again under the new key.
        program_log_line(kTag, "answer for a replaced key ignored");
        return;
    }
    const auto general_failure = [this] {
        next_try_ = setup_.now_secs() + back_off_secs(failures_);
        ++failures_;
    };
    if (const Json* answer = std::get_if<Json>(&reply)) {
        if (!carries_counts(*answer)) {
            // A sign-in page of a public network, or another server, answers 200 too; the
            // contacts stay until WYRlog itself has taken them.
            last_error_ = "The server's answer was not WYRlog's; the contacts stay in the upload list.";
            program_log_line(kTag, fmt::format("send failed: answer without counts (queue {})", saved_.queue.size()));
            general_failure();
            return;
        }
        const std::uint64_t added = count_member(*answer, "added").value_or(0);
        const std::uint64_t duplicates = count_member(*answer, "duplicates").value_or(0);
        const std::uint64_t skipped = count_member(*answer, "skipped").value_or(0);
        const std::size_t m = std::min(batch.contacts.size(), saved_.queue.size());
        saved_.queue.erase(saved_.queue.begin(), saved_.queue.begin() + static_cast<std::ptrdiff_t>(m));
        // Duplicates count as sent, since the service has them. Of 100 contacts with added 97,
        // duplicates 2 and skipped 1, all 100 leave the queue and `sent` grows by 99.
        saved_.sent += added + duplicates;
        failures_ = 0;
        next_try_ = 0;
        // A batch cut to 1 by a 400 or 413 is back at full size after one success.
        batch_ = setup_.limits.batch;
        last_error_ = skipped > 0
                          ? fmt::format("WYRlog skipped {} contact(s) (bad data, or the logbook is full).", skipped)
                          : "";
        // Follows the setting of last_error_, so that a failed save's text replaces it and is not
        // wiped.
        save_locked();
        program_log_line(kTag, fmt::format("sent {} contact(s): {}", m, answer->dump()));
        // The answer is read for a number only, not for which contacts it means, so the whole
        // batch is named.
        if (skipped > 0) {
            std::string among;
            for (const std::string& label : batch.labels) among += (among.empty() ? "" : ", ") + label;
            program_log_line(kTag, fmt::format("skipped {} of: {}", skipped, among));
        }
        return;
    }
    const WyrlogError& failure = std::get<WyrlogError>(reply);
    last_error_ = wyrlog_error_text(failure);
    program_log_line(kTag, fmt::format("send failed: status {} {} (queue {})", failure.status, failure.code,
                                       saved_.queue.size()));
    switch (failure.status) {
        case 400:
            // No wait is set, so the retry is due at once, with a single contact. If the third of
            // many is bad: 100 refused, one taken, 100 refused, one taken, 100 refused, then the
            // third is refused alone and dropped.
            if (batch_ > 1) {
                batch_ = 1;
            } else if (!saved_.queue.empty()) {
                program_log_line(kTag, "refused alone, dropped " + contact_label(saved_.queue.front()));
                last_error_ += " Dropped " + contact_label(saved_.queue.front()) + "; the local log keeps it.";
                saved_.queue.erase(saved_.queue.begin());
                ++dropped_;
                save_locked();
            }
            return;
        case 401:
            // Stops take_batch until set brings a different key; being saved, the block outlasts a
            // restart.
            saved_.blocked = true;
            save_locked();
            return;
        // The fixed waits here and for 429 leave failures_ alone, so they do not lengthen the
        // general back-off. They are not saved either.
        case 403: next_try_ = setup_.now_secs() + 1800; return;
        case 429: next_try_ = setup_.now_secs() + 60; return;
        case 413:
            // Too large as a batch is tried again at once with one contact. A single contact that
            // is still too large is kept and waits under the general back-off.
            if (batch_ > 1) {
                batch_ = 1;
                return;
            }
            general_failure();
            return;
        // Takes in status 0, when no reply came, and server errors such as 500.
        default: general_failure(); return;
    }
}

WyrlogState::Hold::Hold(WyrlogState& state) : state_(state) {
    std::unique_lock lock(state_.mutex_);
    // Raised before the wait, so that no new batch can start between the end of the flight and the
    // hold. The thread that has to call apply_outcome must not wait here, or it would wait for
    // itself.
    ++state_.holds_;
    state_.answered_.wait(lock, [this] { return !state_.in_flight_; });
}

WyrlogState::Hold::~Hold() {
    const std::lock_guard lock(state_.mutex_);
    // A count and not a flag: with two holds, sending resumes when both are gone.
    --state_.holds_;
}

// Does not load, so before the first loading call it shows an empty record.
SavedWyrlog WyrlogState::saved_copy() {
    const std::lock_guard lock(mutex_);
    return saved_;
}
std::uint32_t WyrlogState::failures() {
    const std::lock_guard lock(mutex_);
    return failures_;
}
std::int64_t WyrlogState::next_try() {
    const std::lock_guard lock(mutex_);
    return next_try_;
}
std::size_t WyrlogState::batch_size() {
    const std::lock_guard lock(mutex_);
    return batch_;
}

}  // namespace wyr::logbook
