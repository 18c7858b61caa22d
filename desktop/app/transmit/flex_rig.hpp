#pragma once
// The back end of a FlexRadio transceiver ("flex"): the radio's SmartSDR TCP API, with a reader
// thread that follows the slices and the interlock, and numbered commands.
#include <cstdint>
#include <memory>

#include "rig_backend.hpp"

namespace wyr::transmit {

// Connects to the radio at the configured host on the API port, subscribes to its slice and
// transmit reports, and sets DAX up when asked; or the text that says what is wrong.
Result<std::unique_ptr<RigBackend>> make_flex_rig(const CatConfig& config);
// The same on another port (a test's scripted radio).
Result<std::unique_ptr<RigBackend>> make_flex_rig_at(const CatConfig& config, std::uint16_t port);

}  // namespace wyr::transmit
