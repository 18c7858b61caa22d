#pragma once
// The commands a paired phone sends: their type, the strict reader of an opened plaintext, and
// the JSON form in which a passed command reaches the page.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "wyr/remote/decoder_messages.hpp"
#include "wyr/result.hpp"

namespace wyr::remote {

enum class SlotParity { even, odd };

// A daily quiet period, hours × 100 + minutes, start included, end excluded.
struct QuietHours {
    std::uint16_t start_hhmm = 0;
    std::uint16_t end_hhmm = 0;
};

namespace from_phone {

struct SetBand {
    std::uint64_t cmd_id = 0;
    std::string band;
};
struct SetFreq {
    std::uint64_t cmd_id = 0;
    std::uint64_t freq_hz = 0;
};
struct SetMode {
    std::uint64_t cmd_id = 0;
    Mode mode = Mode::ft8;
};
struct Call {
    std::uint64_t cmd_id = 0;
    std::string target_call;
    std::uint64_t decode_id = 0;
    SlotParity slot = SlotParity::even;
    std::uint16_t audio_hz = 0;  // 0: the decode's own audio frequency
};
struct ArmTx {
    std::uint64_t cmd_id = 0;
    std::uint16_t timeout_secs = 0;
};
struct Heartbeat {
    std::int64_t ts = 0;
};
struct HaltTx {
    std::uint64_t cmd_id = 0;
};
struct RequestWaterfall {
    std::uint64_t cmd_id = 0;
    std::uint8_t every_n_cycles = 0;
};
struct SetAlertRules {
    std::uint64_t cmd_id = 0;
    bool new_dxcc = false;
    bool new_grid = false;
    bool calling_me = false;
    std::vector<std::string> watched_calls;
    std::vector<std::string> bands;  // empty: every band
    std::optional<QuietHours> quiet_hours;
};
struct TakeControl {
    std::uint64_t cmd_id = 0;
    std::string app_device_id;
};

}  // namespace from_phone

using PhoneToDecoder =
    std::variant<from_phone::SetBand, from_phone::SetFreq, from_phone::SetMode, from_phone::Call, from_phone::ArmTx,
                 from_phone::Heartbeat, from_phone::HaltTx, from_phone::RequestWaterfall, from_phone::SetAlertRules,
                 from_phone::TakeControl>;

// The command's cmd_id; none for a heartbeat.
std::optional<std::uint64_t> command_id(const PhoneToDecoder& command);

struct ReadPhoneMessage {
    PhoneToDecoder message;
    std::size_t end = 0;  // where the JSON value ends in the input
};

// Reads one JSON value from the start of `bytes` as a command, in its object or array form:
// integers within their field's width and never -0, exact names, nesting at most 127 deep.
Result<ReadPhoneMessage> parse_phone_to_decoder(std::string_view bytes);

// The command as the page receives it: "type" and one member per field, `mode` and `slot` by
// name, a null `quiet_hours` when there are none. The strict reader reads it back unchanged.
nlohmann::json phone_message_json(const PhoneToDecoder& command);

// The relay client's message reader: a command followed by nothing but white space, in the form
// phone_message_json gives; none when it does not read.
std::optional<nlohmann::json> read_phone_message(std::string_view plaintext);

}  // namespace wyr::remote
