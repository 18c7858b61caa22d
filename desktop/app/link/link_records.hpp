#pragma once
// The two records the link view sends: the options of one link start and one operator
// command. Both readers are strict about values and lenient about members: a member they do
// not know is skipped unlooked-at, a known one must have its type, a required one must be there.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "wyr/link/types.hpp"
#include "wyr/result.hpp"

namespace wyr::link_app {

// The largest picture a link takes from the view; the session refuses more all the same.
inline constexpr std::size_t kMaxPictureBytes = 100000;

struct StartOpts {
    std::string call;
    std::string locator;
    std::optional<std::string> input;
    std::string channel;
    std::optional<std::string> output;
    double level = 0;
    std::string ptt;
    std::uint64_t ptt_delay_ms = 250;
    double beacon_hz = 1200;
    std::uint8_t max_level = 4;
    std::optional<std::uint8_t> lock_level;
    bool accept_calls = true;
    std::uint64_t id_minutes = 10;
};

// The options, or the reader's description of the first fault ("missing field `level`",
// "invalid type: string \"x\", expected a number", ...).
Result<StartOpts> read_start_opts(const nlohmann::json& value);

// One command of the view as the driver's command: "cq" becomes StartCq or StopCq, and a
// picture's Base64 is decoded here, so that a text that does not decode or a picture over
// kMaxPictureBytes is refused to the operator instead of vanishing in the link thread.
Result<link::LinkDriverCmd> read_link_cmd(const nlohmann::json& value);

}  // namespace wyr::link_app
