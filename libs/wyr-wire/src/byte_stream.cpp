/*
 * Buffers a byte stream so that callers can take whole replies from it. What arrives beyond one
 * reply stays in buffer_ for the next call, so read_until and read_exact can be mixed on one
 * stream. Both turn their timeout into a single deadline that covers all the reads they need.
 */
#include "wyr/wire/byte_stream.hpp"

namespace wyr::wire {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative: once the deadline has passed, or less than 1 ms is left, the wait is zero.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

StreamReader::StreamReader(ByteStream& stream, std::size_t max_reply)
    : stream_(stream), max_reply_(max_reply) {}

std::optional<StreamFailure> StreamReader::fill(Clock::time_point deadline) {
    auto got = stream_.read_some(remaining(deadline));
    if (auto* failure = std::get_if<StreamFailure>(&got)) return *failure;
    buffer_ += std::get<std::string>(got);
    return std::nullopt;
}

std::variant<std::string, StreamFailure> StreamReader::read_until(std::string_view terminator,
                                                                  std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::size_t searched = 0;
    for (;;) {
        auto end = buffer_.find(terminator, searched);
        if (end != std::string::npos) {
            std::string reply = buffer_.substr(0, end);
            buffer_.erase(0, end + terminator.size());
            return reply;
        }
        // Reached only when no terminator was found, so the limit applies to an unfinished reply.
        // The buffer is emptied, and the next call starts with whatever arrives later.
        if (buffer_.size() > max_reply_) {
            buffer_.clear();
            return StreamFailure{StreamFailure::Kind::error, "the reply is too long"};
        }
        // A terminator split across two reads must still be found.
        searched = buffer_.size() >= terminator.size() ? buffer_.size() - terminator.size() + 1 : 0;
        if (auto failure = fill(deadline)) return *failure;
    }
}

std::variant<std::string, StreamFailure> StreamReader::read_exact(std::size_t count,
                                                                  std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // On a failure the bytes received so far stay in buffer_ for a later call.
    while (buffer_.size() < count) {
        if (auto failure = fill(deadline)) return *failure;
    }
    std::string bytes = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return bytes;
}

void StreamReader::drain(std::chrono::milliseconds quiet) {
    buffer_.clear();
    // Each piece that arrives starts a new quiet wait; a timeout or any other failure ends the
    // loop.
    while (std::holds_alternative<std::string>(stream_.read_some(quiet))) {}
}

}  // namespace wyr::wire
