#pragma once
// The back end of the radios on a serial port (the kinds "icom", "kenwood", "elecraft", "yaesu"
// and "yaesu_legacy"): CAT commands through the serial CAT core, and push-to-talk by CAT command
// or by the port's RTS or DTR line.
#include <functional>
#include <memory>
#include <variant>

#include "rig_backend.hpp"
#include "serial_stream.hpp"

namespace wyr::transmit {

using SerialPortOpener = std::function<std::variant<OpenSerialPort, SerialOpenError>(const SerialSettings&)>;

// Opens the configured port, probes the radio with one status read and returns the back end,
// or the text that says what is wrong.
Result<std::unique_ptr<RigBackend>> make_serial_rig(const CatConfig& config);
// The same over another port opener (a test gives a scripted port and recording lines).
Result<std::unique_ptr<RigBackend>> make_serial_rig(const CatConfig& config,
                                                    const SerialPortOpener& open_port);

}  // namespace wyr::transmit
