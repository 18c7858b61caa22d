#pragma once
// A serial port as a byte stream for the CAT protocol core, and its RTS and DTR lines for keying
// a transmitter by line.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "wyr/result.hpp"
#include "wyr/wire/byte_stream.hpp"

namespace wyr {

// The modem-control lines of a port, apart from its bytes.
class SerialLines {
public:
    enum class Line { rts, dtr };
    virtual ~SerialLines() = default;
    // Asserts or clears the line; the system's error text when the port refuses.
    virtual Result<> set_line(Line line, bool asserted) = 0;
};

// 8 data bits, no parity, no flow control; `timeout` bounds each wait for a byte and each write.
struct SerialSettings {
    std::string name;
    std::uint32_t baud = 19200;
    int stop_bits = 1;
    std::chrono::milliseconds timeout{500};
};

struct OpenSerialPort {
    std::unique_ptr<wire::ByteStream> stream;
    // A second handle to the same port, for the lines only.
    std::unique_ptr<SerialLines> lines;
};

// Why a port could not be opened, by step, so the back end words its own error text.
struct SerialOpenError {
    enum class Step { open, share };
    Step step = Step::open;
    std::string system_error;
};

// Opens the port with RTS and DTR cleared, so a radio keyed by a line does not transmit on opening.
std::variant<OpenSerialPort, SerialOpenError> open_serial_port(const SerialSettings& settings);

}  // namespace wyr
