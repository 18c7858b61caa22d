#pragma once
// What the decoder sends its phones: the decodes of each cycle, waterfall pictures, the station
// status, alerts, the transmit state, the controlling phone and answers to phone commands. The
// writer gives the exact text a phone receives; the reader takes the page's JSON of the same
// messages.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wyr/result.hpp"

namespace wyr::remote {

enum class Mode { ft8, ft4, ft2 };
// The names, in the enumeration's order.
inline constexpr std::array<std::string_view, 3> kModeNames{"ft8", "ft4", "ft2"};
std::string_view mode_name(Mode mode);

struct DecodeFlags {
    bool is_cq = false;
    bool calling_me = false;
    bool new_dxcc = false;
    bool new_grid = false;
    bool new_band_slot = false;
    bool worked_before = false;
};

struct Decode {
    std::uint64_t id = 0;
    std::int16_t snr_db = 0;
    float dt = 0;
    std::uint16_t audio_hz = 0;
    std::string message;
    std::optional<std::string> from_call;
    std::optional<std::string> to_call;
    std::optional<std::string> grid;
    std::optional<std::string> country;
    DecodeFlags flags;
};

enum class AlertReason { new_dxcc, new_grid, watched_call, band_opening, calling_me };
enum class TxStateKind { idle, armed, transmitting, halted };

namespace to_phone {

struct Cycle {
    Mode mode = Mode::ft8;
    std::string band;
    std::uint64_t freq_hz = 0;
    std::int64_t slot_start_ms = 0;
    std::vector<Decode> decodes;
};
struct Waterfall {
    std::int64_t slot_start_ms = 0;
    std::uint16_t low_hz = 0;
    std::uint16_t high_hz = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::string image_b64;
};
struct Status {
    std::string band;
    std::uint64_t freq_hz = 0;
    Mode mode = Mode::ft8;
    bool rig_connected = false;
    bool tx_enabled = false;
    bool transmitting = false;
    bool tx_armed_remote = false;
    std::string decoder_version;
};
struct Alert {
    std::uint64_t id = 0;
    AlertReason reason = AlertReason::new_dxcc;
    std::string call;
    std::string detail;
    std::string band;
    std::int16_t snr_db = 0;
};
struct TxState {
    TxStateKind state = TxStateKind::idle;
    std::optional<std::string> target_call;
    std::optional<std::string> message;
    std::optional<std::string> reason;  // a disarm reason's name
};
struct ControlState {
    std::optional<std::string> controller_app_device_id;
};
struct Ack {
    std::uint64_t cmd_id = 0;
    bool ok = false;
    std::optional<std::string> error;
};

}  // namespace to_phone

using DecoderToPhone = std::variant<to_phone::Cycle, to_phone::Waterfall, to_phone::Status, to_phone::Alert,
                                    to_phone::TxState, to_phone::ControlState, to_phone::Ack>;

// Compact JSON, "type" first and every key in its fixed order.
std::string write_decoder_message(const DecoderToPhone& message);

// The page's JSON of a message: members in any order, unknown ones skipped, absent optional texts
// taken as none and a null "dt" as not a number; a missing required member, a value of the wrong
// type or an integer outside its field's width is an error that names the member.
Result<DecoderToPhone> read_decoder_message(std::string_view json_text);

}  // namespace wyr::remote
