#pragma once
// QsoDto, one contact as it crosses the command boundary, its JSON form, and the one strict
// reader of a contact argument that every command taking one uses (the QSO log's, the online
// logbook's and the services' uploads), so that all refuse the same inputs the same way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "command_contract.hpp"

namespace wyr::log {

struct QsoDto {
    std::int64_t id = 0;
    std::string call;
    std::string grid;
    std::string band;
    std::string mode;
    std::int64_t freq_hz = 0;
    std::int64_t time_ms = 0;
    std::string rst_sent;
    std::string rst_rcvd;
    std::string comment;
    std::string my_call;
    std::string my_grid;
    // The contact's end, when known; time_ms is its start.
    std::optional<std::int64_t> time_off_ms;

    bool operator==(const QsoDto&) const = default;
};

// The twelve keys, and time_off_ms when known (the command layer's JSON keeps keys in name
// order).
Json qso_to_json(const QsoDto& qso);

// The contact `key` of `args`: a JSON object whose twelve keys are all required (other keys are
// ignored), or an array of the twelve values in the order of QsoDto, time_off_ms optionally
// thirteenth. Texts must be strings and the three integers whole numbers in the signed 64-bit
// range; null is refused everywhere but in time_off_ms. A refusal throws ArgumentError with the
// reason ("missing field `my_grid`"); a key given twice is refused before any reader runs, when
// the frame is parsed.
QsoDto read_qso_dto(const Args& args, std::string_view key);
QsoDto read_qso_dto(const contract::Member& member);

// A QsoDto[] argument: a JSON array, each element read as read_qso_dto reads one.
std::vector<QsoDto> read_qso_dto_list(const contract::Member& member);

}  // namespace wyr::log
