#pragma once
// The relay's wire records: the envelope every message travels in, the records the relay sends
// in clear, and the strict readers for what arrives. Nothing here touches a socket or a key.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wyr/result.hpp"

namespace wyr::remote {

using Bytes = std::vector<std::uint8_t>;

enum class EnvelopeKind {
    hello,
    welcome,
    peer_online,
    peer_offline,
    data,
    error,
    ping,
    pong,
    take_control,
    control_state,
    halt,
    pair,
};

std::string_view kind_name(EnvelopeKind kind);
std::optional<EnvelopeKind> kind_from_name(std::string_view name);

struct Envelope {
    std::uint8_t v = 1;
    EnvelopeKind kind = EnvelopeKind::ping;
    std::string device_id;
    std::uint64_t seq = 0;
    std::int64_t ts = 0;
    Bytes nonce;
    Bytes payload;
};

struct WelcomeInfo {
    bool peer_online = false;
    std::optional<std::string> controller_app_device_id;
};

struct ControlState {
    std::optional<std::string> controller_app_device_id;
};

// Standard Base64 with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Only the canonical form reads: padding present and right, unused low bits zero.
std::optional<Bytes> base64_decode(std::string_view text);

// The system clock in whole milliseconds since 1970, uncorrected; 0 before 1970.
std::int64_t wall_clock_ms();

// The envelope as compact JSON with the seven keys in their fixed order and ts = wall_clock_ms().
std::string encode_envelope(EnvelopeKind kind, std::string_view device_id, std::uint64_t seq,
                            std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> payload);
// The same with the time given, for callers that hold their own clock.
std::string encode_envelope_at(std::int64_t ts, EnvelopeKind kind, std::string_view device_id, std::uint64_t seq,
                               std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> payload);

// The first message of every connection: seq 0, empty nonce, the hello record as payload
// (app_device_id null when absent).
std::string encode_hello(std::string_view role, std::string_view account_token, std::string_view device_id,
                         std::optional<std::string_view> app_device_id = std::nullopt);

// The strict readers. Their error texts are never shown to anyone.
Result<Envelope> parse_envelope(std::string_view text);
Result<WelcomeInfo> parse_welcome_info(std::span<const std::uint8_t> payload);
Result<ControlState> parse_control_state(std::span<const std::uint8_t> payload);

// One JSON value with nothing but white space around it, refusing a key repeated in any
// object. Numbers keep their kind: a fraction or exponent reads as a float, never an integer.
Result<nlohmann::json> parse_strict_json(std::string_view text);

// The relay's error text: each maximal ill-formed UTF-8 subpart becomes one U+FFFD.
std::string error_text(std::span<const std::uint8_t> payload);

}  // namespace wyr::remote
