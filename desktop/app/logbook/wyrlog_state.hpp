#pragma once
// The online logbook's one process-wide record: the operator's WYRlog settings, the upload
// queue with its running total and blocked flag, and the uploader's working values, behind one
// lock, loaded once from "wyrlog.json" and the credential store and saved after each change.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials.hpp"
#include "wyrlog_client.hpp"
#include "wyrlog_file.hpp"

namespace wyr::logbook {

inline constexpr std::string_view kServerRefused = "The server address must start with https://";
// The credential store's entry of the key.
inline constexpr std::string_view kWyrlogKeyEntry = "wyrlog_api_key";

struct WyrlogLimits {
    std::size_t queue_limit = 20'000;
    std::size_t batch = 100;
};

struct WyrlogSetup {
    // The folder of "wyrlog.json"; a failure means no file: nothing read, nothing written.
    std::function<Result<std::filesystem::path>()> data_dir;
    // The desktop's store, which outlives the subsystem; none keeps the key in memory only.
    CredentialStore* credentials = nullptr;
    // Whole seconds since 1970 on the system's wall clock (never the corrected one).
    std::function<std::int64_t()> now_secs;
    std::string default_server;
    WyrlogAgent agent;
    WyrlogLimits limits;
};

// The system's wall clock in whole seconds since 1970; 0 before 1970.
std::int64_t unix_now_secs();

// The server address as wyrlog_set stores it: trimmed, without trailing "/", the default when
// empty; none when it does not start with https:// (any letter case) or holds a blank.
std::optional<std::string> normalised_server(std::string_view given, std::string_view default_server);

// The last four characters of a key longer than four, else empty.
std::string key_tail(std::string_view key);

// A batch the uploader sends without the lock, and what it was taken under.
struct UploadBatch {
    std::vector<Json> contacts;
    std::vector<std::string> labels;  // call and time of each, for the program log
    std::string server;
    std::string key;
};

class WyrlogState {
public:
    explicit WyrlogState(WyrlogSetup setup);

    const WyrlogSetup& setup() const { return setup_; }

    // Loads the file and the key on the first call; later calls do nothing.
    void load();
    // {enabled, server, has_key, key_tail, queued, sent, blocked, last_error}.
    Json status();
    // Stores the settings; key none keeps the stored one. Failure: kServerRefused, and then
    // nothing changes.
    Result<Json> set(bool enabled, std::string_view server, const std::optional<std::string>& key);
    // Appends the contact while uploading is on and a key is set (else drops it); the oldest
    // contacts past the queue limit leave the queue. Whether it was queued.
    bool queue(log::QsoDto qso);

    struct Access {
        std::string server;
        std::string key;
    };
    Access access();

    // The uploader's step, in two halves around the request: the next batch when one is due
    // (marking it in flight), then its outcome applied to the state found by then.
    std::optional<UploadBatch> take_batch();
    void apply_outcome(const UploadBatch& batch, const WyrlogReply& reply);

    // While a hold is taken the uploader sends nothing (a logbook being emptied must not take
    // a batch meanwhile); taking one waits for a batch in flight to be answered.
    class Hold {
    public:
        explicit Hold(WyrlogState& state);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        WyrlogState& state_;
    };

    // For tests: the saved record as it stands in memory.
    SavedWyrlog saved_copy();
    std::uint32_t failures();
    std::int64_t next_try();
    std::size_t batch_size();

private:
    void load_locked();
    void save_locked();
    void store_key_locked();
    Json status_locked() const;
    void note_locked(std::string text);

    const WyrlogSetup setup_;
    // Guards every member below. Never held across a request; the file is written under it.
    std::mutex mutex_;
    // Signalled when a request in flight has been answered.
    std::condition_variable answered_;
    SavedWyrlog saved_;
    std::string last_error_;
    std::int64_t next_try_ = 0;
    std::size_t batch_ = 100;
    std::uint32_t failures_ = 0;
    bool loaded_ = false;
    bool in_flight_ = false;
    int holds_ = 0;
    // The file could not be read for another reason than being missing: a save would replace
    // the stored queue with what memory holds, so none is made.
    bool saving_blocked_ = false;
    // The credential store differs from `key` (a change it refused, or a key from an older
    // file), so the next save tries again. Clear when the store's key could not even be read,
    // so that a locked store is never emptied by a save.
    bool key_unstored_ = false;
    // The key came from an older file and is not in the credential store yet: the file keeps
    // it until it is.
    bool key_only_in_file_ = false;
    std::uint64_t dropped_ = 0;
};

}  // namespace wyr::logbook
