#pragma once
// The back end that controls the radio through hamlib's rigctld daemon, over one TCP connection.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "rig_backend.hpp"

namespace wyr::transmit {

// Connects to rigctld_host:rigctld_port and reads the frequency once; a rigctld that cannot
// read it is no connection.
Result<std::unique_ptr<RigBackend>> make_rigctld_rig(const CatConfig& config);

// The same, with `reply_wait` bounding each reply and each poll pass (3 s for the radio).
Result<std::unique_ptr<RigBackend>> connect_rigctld(const std::string& host, std::uint16_t port,
                                                    std::chrono::milliseconds reply_wait);

}  // namespace wyr::transmit
