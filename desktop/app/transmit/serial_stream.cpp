/*
 * Opens a serial port and splits it into two owners: a byte stream for the CAT traffic and a
 * control for the RTS and DTR lines. Asio opens and configures the device, but the bytes then move
 * by poll, read and write on its descriptor, so each wait is bounded. The line control holds a
 * duplicate descriptor of the same open device, so either owner can be destroyed first. System
 * errors become stream failures that tell a vanished port from other errors.
 */
#include "serial_stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <cerrno>
#include <cstring>

namespace wyr::transmit {

namespace {

using qv::StreamFailure;
namespace asio = boost::asio;

std::string system_text(int error) {
    return std::strerror(error);
}

// poll() that resumes after a signal; the ready events, or 0 on time-out, or -1 with errno.
int wait_for(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd entry{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // A positive result can consist of POLLHUP or POLLERR alone, which poll reports unasked, so
    // the caller has to look at the bits or let the next read show the error.
    return ready > 0 ? entry.revents : ready;
}

// A port whose device went away (a USB adapter unplugged, the far end of a pseudo-terminal
// closed) reports EIO or a hang-up rather than an end of file.
StreamFailure failure_of(int error) {
    // These three codes mean that the device is gone, so they count as closed; everything else is
    // a plain error.
    if (error == EIO || error == ENXIO || error == ENODEV) {
        return StreamFailure{StreamFailure::Kind::closed, system_text(error)};
    }
    return StreamFailure{StreamFailure::Kind::error, system_text(error)};
}

// The port's bytes through its descriptor, so each read and write has a time-out; Asio opened
// and configured it.
class SerialStream : public qv::ByteStream {
public:
    // `context_` is declared before `port_` and so destroyed after it, as an Asio port must not
    // outlive its context.
    SerialStream(std::unique_ptr<asio::io_context> context, std::unique_ptr<asio::serial_port> port,
                 std::chrono::milliseconds write_timeout)
        : context_(std::move(context)), port_(std::move(port)), write_timeout_(write_timeout) {}

    // Sends all the bytes or returns the failure that stopped it; part of the bytes may have gone
    // out by then. The time-out applies to each wait for room, not to the whole text. Empty input
    // succeeds without touching the port.
    std::optional<StreamFailure> write_all(std::string_view bytes) override {
        const int fd = port_->native_handle();
        while (!bytes.empty()) {
            int ready = wait_for(fd, POLLOUT, write_timeout_);
            if (ready < 0) return failure_of(errno);
            if (ready == 0) return StreamFailure{StreamFailure::Kind::timeout, "timed out sending"};
            // A hang-up without room to write cannot get better, so it ends the sending here. With
            // POLLOUT also set, the write is tried and its own error decides.
            if ((ready & (POLLHUP | POLLERR)) && !(ready & POLLOUT)) {
                return StreamFailure{StreamFailure::Kind::closed, "the port hung up"};
            }
            ssize_t written = ::write(fd, bytes.data(), bytes.size());
            if (written < 0) {
                // A signal or a full buffer is no failure: the loop polls again with the same
                // remaining bytes.
                if (errno == EINTR || errno == EAGAIN) continue;
                return failure_of(errno);
            }
            // The driver may take only a part: if it takes 4 of 11 bytes, the next turn sends the
            // other 7.
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return std::nullopt;
    }

    // Returns whatever has arrived, from 1 to 512 bytes, without waiting to fill the chunk. A
    // message can therefore come in several pieces, or two can come in one.
    std::variant<std::string, StreamFailure> read_some(std::chrono::milliseconds timeout) override {
        const int fd = port_->native_handle();
        for (;;) {
            // A hang-up ends this wait as well; the read below then tells whether bytes are left,
            // the port is at its end or an error is pending.
            int ready = wait_for(fd, POLLIN, timeout);
            if (ready < 0) return failure_of(errno);
            if (ready == 0)
                return StreamFailure{StreamFailure::Kind::timeout, "timed out waiting for a reply"};
            char chunk[512];
            ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got > 0) return std::string(chunk, static_cast<std::size_t>(got));
            if (got == 0) return StreamFailure{StreamFailure::Kind::closed, "the port was closed"};
            if (errno == EINTR || errno == EAGAIN) continue;
            return failure_of(errno);
        }
    }

private:
    std::unique_ptr<asio::io_context> context_;
    std::unique_ptr<asio::serial_port> port_;
    std::chrono::milliseconds write_timeout_;
};

Result<> set_modem_line(int fd, SerialLines::Line line, bool asserted) {
    int bits = line == SerialLines::Line::rts ? TIOCM_RTS : TIOCM_DTR;
    // TIOCMBIS and TIOCMBIC set or clear only the bits given, so the other line keeps its state.
    if (::ioctl(fd, asserted ? TIOCMBIS : TIOCMBIC, &bits) < 0)
        return Result<>::failure(ErrorCode::io, system_text(errno));
    return success();
}

// Owns the descriptor it is given and closes it at the end. Copying is forbidden because two
// copies would close the same number twice, and the second close could hit a descriptor opened in
// between.
class SerialLineControl : public SerialLines {
public:
    explicit SerialLineControl(int fd) : fd_(fd) {}
    ~SerialLineControl() override { ::close(fd_); }
    SerialLineControl(const SerialLineControl&) = delete;
    SerialLineControl& operator=(const SerialLineControl&) = delete;

    Result<> set_line(Line line, bool asserted) override { return set_modem_line(fd_, line, asserted); }

private:
    int fd_;
};

}  // namespace

std::variant<OpenSerialPort, SerialOpenError> open_serial_port(const SerialSettings& settings) {
    auto context = std::make_unique<asio::io_context>();
    auto port = std::make_unique<asio::serial_port>(*context);
    // Stops at the first step that fails, so one error code covers opening and all the settings.
    // Each of them is reported as the open step.
    auto opened = [&]() -> boost::system::error_code {
        boost::system::error_code error;
        if (port->open(settings.name, error)) return error;
        using Port = asio::serial_port_base;
        // Any value other than 2 means one stop bit.
        const auto stop_bits = settings.stop_bits == 2 ? Port::stop_bits::two : Port::stop_bits::one;
        if (port->set_option(Port::baud_rate(settings.baud), error)) return error;
        if (port->set_option(Port::character_size(8), error)) return error;
        if (port->set_option(Port::parity(Port::parity::none), error)) return error;
        if (port->set_option(Port::stop_bits(stop_bits), error)) return error;
        // Without flow control the driver leaves RTS alone, which matters when that line keys the
        // transmitter.
        if (port->set_option(Port::flow_control(Port::flow_control::none), error)) return error;
        return error;
    }();
    if (opened) return SerialOpenError{SerialOpenError::Step::open, opened.message()};
    const int fd = port->native_handle();
    // A helper program started later must not hold the radio's port open.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Opening raises both lines on this platform; a radio keyed by one would transmit. Ports
    // without modem lines (pseudo-terminals) refuse, which is harmless.
    (void)set_modem_line(fd, SerialLines::Line::dtr, false);
    (void)set_modem_line(fd, SerialLines::Line::rts, false);

    // The duplicate refers to the same open device, so a line set through it acts on the port the
    // stream uses. F_DUPFD_CLOEXEC marks it at once, because a duplicate does not inherit the
    // close-on-exec flag.
    const int line_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Returning here destroys `port` and then `context`, which closes the device.
    if (line_fd < 0) return SerialOpenError{SerialOpenError::Step::share, system_text(errno)};
    OpenSerialPort result;
    // From here the line control owns `line_fd`, so an exception further down still closes it.
    result.lines = std::make_unique<SerialLineControl>(line_fd);
    result.stream = std::make_unique<SerialStream>(std::move(context), std::move(port), settings.timeout);
    return result;
}

}  // namespace wyr::transmit
