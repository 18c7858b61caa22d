/*
 * Plain value types that carry work between the layers of the link. An operator command enters as
 * a LinkDriverCmd, and the session answers with an ordered list of LinkOutputs, each a beacon, a
 * burst or an event. The driver turns beacons and bursts into event::TxAudio, so its own callers
 * see nothing but LinkEvents. Chat, pictures and controls wait in the session as LinkFrames until
 * a burst's payload takes them. The order of alternatives in ControlMsg and LinkFrame is part of
 * the air format.
 */
#pragma once
// What the link service, the session and the slot driver hand each other: the session's
// settings, the frames a burst carries, the operator's commands, and the session's outputs
// and events.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wyr/link/messages.hpp"

namespace wyr::link {

using Bytes = std::vector<std::uint8_t>;

struct LinkConfig {
    std::string callsign;
    std::string locator;
    std::uint64_t id_interval_ms = 600000;
    std::uint64_t link_timeout_ms = 60000;
    // At 12000 Hz, 6 s is 72000 samples; training and header copies take 11200, leaving 60800, or
    // 190 payload symbols of 320 samples.
    double max_burst_s = 6.0;
    // make_outgoing_picture limits this to 16..1024. With 192, a picture of 100000 bytes makes 521
    // blocks: 520 full ones hold 99840 bytes and the last holds 160.
    std::uint64_t picture_block_bytes = 192;
    std::uint64_t picture_max_bytes = 100000;
    std::uint64_t keepalive_ms = 20000;
    std::uint64_t reply_timeout_ms = 9000;
    // Empty means no lock; 0 cannot stand for that, as it is the number of the slowest level.
    std::optional<std::uint8_t> lock_level;
    bool accept_calls = true;
    // A level number, 0 to 5, matching the six entries of kLinkLevels; 5 rules none out.
    std::uint8_t max_level = 5;
    std::uint8_t max_tries = 10;
};

// The defaults, with the callsign's ASCII letters upper-cased and the locator as given.
LinkConfig new_link_config(std::string_view callsign, std::string_view locator);

// The start options as the link service applies them to a new configuration.
struct LinkStartOptions {
    std::uint8_t max_level = 5;
    std::optional<std::uint8_t> lock_level;
    bool accept_calls = true;
    // Minutes, where LinkConfig counts milliseconds: 10 here corresponds to 600000 in
    // id_interval_ms.
    std::uint64_t id_minutes = 10;
};
void apply_start_options(LinkConfig& config, const LinkStartOptions& options);

// ---- frames (their wire format is in frames.hpp)

struct ChatFrame {
    std::uint8_t text_id = 0;
    // Eight bits number 256 parts, which at kChatPartBytes (200) each covers 51200 bytes of text.
    std::uint8_t part = 0;
    // No part count travels with the text, so this flag is what marks its end.
    bool last = false;
    Bytes bytes;
    bool operator==(const ChatFrame&) const = default;
};

// The fields other than the caption add up to the 19 fixed bytes of encode_picture_header (two of
// 4, four of 2, three of 1), so a change of width here touches the air format.
struct PictureHeader {
    // Only the first 60 bytes are sent, so a header with a longer caption differs from the one the
    // peer decodes.
    std::string caption;
    std::uint32_t total = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t block_size = 0;
    std::uint16_t block_count = 0;
    std::uint8_t img = 0;
    std::uint8_t reserved = 0;  // always 0, not read
    std::uint8_t quality = 0;   // carried for the front end, not read
    bool operator==(const PictureHeader&) const = default;
};

struct PictureBlock {
    std::uint8_t img = 0;
    // The index also decides the length a block must have: in a picture of 100000 bytes with
    // blocks of 192, index 520 has 160 bytes and the lower ones 192.
    std::uint16_t index = 0;
    Bytes bytes;
    bool operator==(const PictureBlock&) const = default;
};

struct NackMsg {
    std::uint8_t img = 0;
    std::vector<std::uint16_t> indexes;
    bool operator==(const NackMsg&) const = default;
};
struct CancelMsg {
    std::uint8_t img = 0;
    bool operator==(const CancelMsg&) const = default;
};
struct PauseMsg {
    // Even an empty message needs this, because comparing two variants requires == of each
    // alternative.
    bool operator==(const PauseMsg&) const = default;
};
struct ResumeMsg {
    bool operator==(const ResumeMsg&) const = default;
};
struct ReceivedMsg {
    std::uint8_t img = 0;
    bool operator==(const ReceivedMsg&) const = default;
};
// Alternatives in the order of their wire codes 0-4.
using ControlMsg = std::variant<NackMsg, CancelMsg, PauseMsg, ResumeMsg, ReceivedMsg>;

struct IdentFrame {
    std::string call;
    bool operator==(const IdentFrame&) const = default;
};

// Alternatives in the order of their wire kind codes 0-4.
using LinkFrame = std::variant<ChatFrame, PictureHeader, PictureBlock, ControlMsg, IdentFrame>;

// ---- operator commands

namespace cmd {
struct StartCq {};
struct StopCq {};
// Refused for a blank callsign, or while a link is being set up or is up; the refusal arrives as
// event::ConnectFailed.
struct Call {
    std::string callsign;
};
struct Text {
    std::string text;
};
// Empty bytes, or more than picture_max_bytes, are refused through event::ImageRefused.
struct Image {
    Bytes bytes;
    std::string caption;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t quality = 0;
};
struct CancelImage {
    std::uint8_t img = 0;
};
struct Pause {
    bool on = false;
};
struct Disconnect {};
struct Abort {};
struct MaxLevel {
    std::uint8_t level = 5;
};
struct Lock {
    std::optional<std::uint8_t> level;
};
struct Accept {
    bool on = true;
};
}  // namespace cmd

using LinkDriverCmd = std::variant<cmd::StartCq, cmd::StopCq, cmd::Call, cmd::Text, cmd::Image,
                                   cmd::CancelImage, cmd::Pause, cmd::Disconnect, cmd::Abort,
                                   cmd::MaxLevel, cmd::Lock, cmd::Accept>;

// ---- events and outputs

enum class LinkSessionState : std::uint8_t { Idle, CallingCq, Connecting, Connected, Disconnecting };
enum class LinkRole : std::uint8_t { Master, Slave };

// "Idle", "CallingCq", …, and "Master" / "Slave".
std::string_view to_text(LinkSessionState state);
std::string_view to_text(LinkRole role);

namespace event {
struct Heard {
    std::string call;
    std::string locator;
    double snr = 0;
    bool operator==(const Heard&) const = default;
};
struct Connected {
    std::string peer;
    std::uint16_t session = 0;
    LinkRole role = LinkRole::Master;
    bool operator==(const Connected&) const = default;
};
struct ConnectFailed {
    std::string message;
    bool operator==(const ConnectFailed&) const = default;
};
struct Disconnected {
    std::string message;
    bool operator==(const Disconnected&) const = default;
};
struct Text {
    std::string from;
    std::string text;
    bool operator==(const Text&) const = default;
};
struct TextSent {
    std::uint64_t id = 0;
    bool operator==(const TextSent&) const = default;
};
struct Dropped {
    std::string what;
    bool operator==(const Dropped&) const = default;
};
struct Level {
    std::uint8_t tx = 0;
    std::uint8_t asked = 0;
    bool operator==(const Level&) const = default;
};
// The two values describe opposite directions: snr is measured here, while peer_snr is the peer's
// report, rounded to fit a header byte.
struct Quality {
    double snr = 0;
    std::int8_t peer_snr = 0;
    bool operator==(const Quality&) const = default;
};
struct ImageStarted {
    std::uint8_t img = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t total = 0;
    std::uint16_t blocks = 0;
    std::string caption;
    bool operator==(const ImageStarted&) const = default;
};
struct ImageProgress {
    std::uint8_t img = 0;
    std::uint64_t have = 0;
    std::uint64_t of = 0;
    bool operator==(const ImageProgress&) const = default;
};
struct ImageDone {
    std::uint8_t img = 0;
    Bytes bytes;
    bool operator==(const ImageDone&) const = default;
};
struct ImageFailed {
    std::uint8_t img = 0;
    std::string reason;
    bool operator==(const ImageFailed&) const = default;
};
struct ImageRefused {
    std::string reason;
    bool operator==(const ImageRefused&) const = default;
};
struct ImageSent {
    std::uint8_t img = 0;
    bool operator==(const ImageSent&) const = default;
};
struct Id {
    std::string call;
    bool operator==(const Id&) const = default;
};
// The audio ends at start_ms plus samples / 12 milliseconds: 72000 samples last 6000 ms.
struct TxAudio {
    std::vector<float> samples;  // 12000 Hz
    std::uint64_t start_ms = 0;
    bool beacon = false;
    bool operator==(const TxAudio&) const = default;
};
struct StopTx {
    bool operator==(const StopTx&) const = default;
};
}  // namespace event

using LinkEvent = std::variant<event::Heard, event::Connected, event::ConnectFailed,
                               event::Disconnected, event::Text, event::TextSent, event::Dropped,
                               event::Level, event::Quality, event::ImageStarted,
                               event::ImageProgress, event::ImageDone, event::ImageFailed,
                               event::ImageRefused, event::ImageSent, event::Id, event::TxAudio,
                               event::StopTx>;

// modulate_burst writes header.payload_len on success, so until then the size of payload is the
// length to go by.
struct BurstOut {
    BurstHeader header;
    Bytes payload;
    bool operator==(const BurstOut&) const = default;
};

using LinkOutput = std::variant<BeaconMsg, BurstOut, LinkEvent>;
using LinkOutputs = std::vector<LinkOutput>;

// A caller can pass a bare event struct, which converts to LinkEvent; the move then spares a
// second copy of large contents such as a picture's bytes.
inline void emit(LinkOutputs& out, LinkEvent event) { out.emplace_back(std::move(event)); }
// Another handler's outputs, after these.
inline void append_outputs(LinkOutputs& out, LinkOutputs more) {
    // Since more is a separate list taken by value, its elements can be moved from, and growth of
    // out cannot disturb the loop.
    for (auto& o : more) out.push_back(std::move(o));
}

}  // namespace wyr::link
