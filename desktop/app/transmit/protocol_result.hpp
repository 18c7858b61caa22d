#pragma once
// The protocol cores' answers as the back-end interface gives them.
#include <optional>
#include <string>

#include "qv/rig_protocol.hpp"
#include "rig_backend.hpp"

namespace wyr::transmit {

inline Result<> to_result(const std::optional<qv::RigError>& error) {
    if (error) return Result<>::failure(ErrorCode::offline, error->text);
    return success();
}

// The status of a read made by a connected back end named `name`.
inline Result<RigStatus> to_status(const qv::RigResult<qv::RigReading>& read, const std::string& name) {
    if (auto* error = std::get_if<qv::RigError>(&read))
        return Result<RigStatus>::failure(ErrorCode::offline, error->text);
    const auto& reading = std::get<qv::RigReading>(read);
    return RigStatus{true, reading.online, reading.freq_hz, reading.mode, reading.tx, name, reading.detail};
}

}  // namespace wyr::transmit
