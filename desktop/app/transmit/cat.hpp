#pragma once
// The rig connection: at most one back end at a time with the thread that polls it, the last
// status the radio reported, and push-to-talk, which belongs to whoever keyed it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "cat_log.hpp"
#include "command_handler.hpp"
#include "rig_backend.hpp"

namespace wyr::transmit {

// Who keyed the transmitter: only its owner's unkey releases it, so a transmission that ends
// after a newer one has keyed never drops the newer one's key.
using PttOwner = std::uint64_t;

inline constexpr const char* kRigNotConnected = "the rig is not connected (Settings > Radio & PTT)";
// Said in the CAT log, the program log and the connection's status detail.
inline constexpr const char* kStrayTransmissionUnkeyed =
    "the radio was transmitting with no transmission of ours running: PTT released";
inline constexpr const char* kStrayTransmissionNotUnkeyed =
    "the radio is transmitting with no transmission of ours running, and PTT off failed: ";

// A poll pass gives up after this long even when each of its requests is answered in time.
inline constexpr std::chrono::milliseconds kPollPassBound{4000};

class Cat {
public:
    using BackendFactory =
        std::function<Result<std::unique_ptr<RigBackend>>(const CatConfig&, const std::filesystem::path&)>;

    // Emits "rig-status" through `events` from the poll thread; writes its lines to `log`.
    Cat(EventSink& events, CatLog& log, BackendFactory build = nullptr);
    // Ends the connection's threads and waits for them (the program itself never gets here).
    ~Cat();
    Cat(const Cat&) = delete;
    Cat& operator=(const Cat&) = delete;

    // Takes the present connection down, then builds the back end the kind names, reads the
    // first status (the default status when that read fails) and starts polling. A radio that
    // transmits while nothing of ours holds the key is unkeyed (kStrayTransmissionUnkeyed in
    // the status's detail). Fails with the back end's text, the rig then disconnected.
    Result<RigStatus> connect(const CatConfig& config, const std::filesystem::path& bridge_dir);
    // Always succeeds; emits "rig-status" with the default status.
    void disconnect();
    RigStatus status_snapshot() const;
    bool is_connected() const;

    Result<> set_freq(std::uint64_t hz);
    Result<> set_mode_digital();

    PttOwner new_ptt_owner();
    // Keys the transmitter for `owner`. A poll in progress gives way to it. When the key
    // command fails (a time-out included: the radio may have keyed all the same) it is
    // followed by an unkey, confirmed in the background as retry_release_in_background does.
    Result<> key_ptt(PttOwner owner);
    // Unkeys when `owner` holds the key; succeeds without a word to the radio when a newer
    // owner has keyed since (or nobody holds it).
    Result<> release_ptt(PttOwner owner);
    // About once a second, until the radio confirms it is not transmitting (a status read),
    // someone else keys, or a minute has passed: unkeys again while `owner` (or nobody) holds
    // the key and the radio still transmits or the last unkey failed.
    void retry_release_in_background(PttOwner owner);
    // Unkeys whoever holds the key (the program is ending); the result is the radio's.
    Result<> unkey_now();

    // The CAT log, redacted, then "\n\nRadio state now: " and the back end's verbose
    // diagnostics, or "not connected".
    std::string diagnostics_text() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace wyr::transmit
