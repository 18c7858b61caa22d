#pragma once
// The back end that controls the radio through FLRig's XML-RPC server.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "rig_backend.hpp"

namespace wyr::transmit {

// Asks FLRig at flrig_host:flrig_port for its transceiver; an FLRig that does not answer is no
// connection.
Result<std::unique_ptr<RigBackend>> make_flrig_rig(const CatConfig& config);

// The same, with `reply_wait` bounding each connect, each wait for reply bytes and each poll
// pass (3 s for the radio).
Result<std::unique_ptr<RigBackend>> connect_flrig(const std::string& host, std::uint16_t port,
                                                  std::chrono::milliseconds reply_wait);

}  // namespace wyr::transmit
