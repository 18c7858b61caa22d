#pragma once
// A byte stream whose far end is written down in the test: the chunks it will deliver, in order,
// and everything the code under test sent.
#include <deque>
#include <string>
#include <variant>

#include "wyr/wire/byte_stream.hpp"

namespace wyr::wire::testing {

class ScriptedStream : public ByteStream {
public:
    // The next read delivers `bytes` (one chunk, as one read of the socket would).
    void arrive(std::string bytes) { incoming_.emplace_back(std::move(bytes)); }
    // The next read fails so.
    void fail(StreamFailure::Kind kind, std::string text = {}) {
        incoming_.emplace_back(StreamFailure{kind, std::move(text)});
    }
    // Writes fail from now on with this text.
    void break_writes(std::string text) { write_error_ = std::move(text); }

    std::optional<StreamFailure> write_all(std::string_view bytes) override {
        if (!write_error_.empty()) return StreamFailure{StreamFailure::Kind::error, write_error_};
        sent += bytes;
        return std::nullopt;
    }
    // An empty script reads as a time-out, as a silent peer would.
    std::variant<std::string, StreamFailure> read_some(std::chrono::milliseconds) override {
        if (incoming_.empty()) return StreamFailure{StreamFailure::Kind::timeout, "timed out"};
        auto next = std::move(incoming_.front());
        incoming_.pop_front();
        return next;
    }

    std::string sent;

private:
    std::deque<std::variant<std::string, StreamFailure>> incoming_;
    std::string write_error_;
};

}  // namespace wyr::wire::testing
