#pragma once
// The byte stream every rig-control protocol core talks through (a TCP socket to a rig daemon or
// a radio, a serial port), and a buffered reader of terminated replies over it. A test gives the
// cores a scripted stream, so the wire is written down in the test.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace wyr::wire {

// Why a stream gave no bytes: nothing came in time, the far end closed, or another error (its
// text is the system's, for the user).
struct StreamFailure {
    enum class Kind { timeout, closed, error };
    Kind kind = Kind::error;
    std::string text;
};

// One reader and one writer may use a stream at the same time (a reader thread beside the
// commands), never two of either.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Sends every byte, or says why not.
    virtual std::optional<StreamFailure> write_all(std::string_view bytes) = 0;
    // Waits at most `timeout` for bytes and returns those that have arrived (at least one).
    virtual std::variant<std::string, StreamFailure> read_some(std::chrono::milliseconds timeout) = 0;
};

// Reads replies out of a stream: what arrives after a reply stays for the next read.
class StreamReader {
public:
    // A reply longer than `max_reply` bytes without its terminator is an error, so a peer that
    // never ends its line cannot grow the buffer without bound.
    explicit StreamReader(ByteStream& stream, std::size_t max_reply = 8192);

    // The bytes up to the terminator, without it. `timeout` bounds the whole read.
    std::variant<std::string, StreamFailure> read_until(std::string_view terminator,
                                                        std::chrono::milliseconds timeout);
    // Exactly `count` bytes. `timeout` bounds the whole read.
    std::variant<std::string, StreamFailure> read_exact(std::size_t count, std::chrono::milliseconds timeout);
    // Drops what has arrived and not been read, waiting `quiet` for more to stop coming, so a late
    // reply is never taken for the answer to the next request.
    void drain(std::chrono::milliseconds quiet);
    // The bytes held and not yet read.
    std::size_t buffered() const { return buffer_.size(); }

private:
    // Reads once into the buffer; nullopt when bytes came.
    std::optional<StreamFailure> fill(std::chrono::steady_clock::time_point deadline);

    ByteStream& stream_;
    std::size_t max_reply_;
    std::string buffer_;
};

}  // namespace wyr::wire
