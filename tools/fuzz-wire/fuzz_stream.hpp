#pragma once
// A byte stream whose far end is the fuzzer's input: each read takes the next chunk (its
// length from the input), or fails with a time-out or a closed connection as the input says;
// an input used up reads as a silent peer. What the core writes is kept.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "wyr/wire/byte_stream.hpp"

namespace wyr::fuzz {

class FuzzStream final : public wire::ByteStream {
public:
    explicit FuzzStream(FuzzedDataProvider& input) : input_(input) {}

    std::optional<wire::StreamFailure> write_all(std::string_view bytes) override {
        sent += bytes;
        return std::nullopt;
    }
    std::variant<std::string, wire::StreamFailure> read_some(std::chrono::milliseconds) override {
        using Kind = wire::StreamFailure::Kind;
        if (input_.remaining_bytes() == 0) return wire::StreamFailure{Kind::timeout, "timed out"};
        switch (input_.ConsumeIntegralInRange<int>(0, 15)) {
            case 0:
                return wire::StreamFailure{Kind::timeout, "timed out"};
            case 1:
                return wire::StreamFailure{Kind::closed, "closed"};
            default:
                break;
        }
        std::string chunk = input_.ConsumeBytesAsString(input_.ConsumeIntegralInRange<std::size_t>(1, 96));
        if (chunk.empty()) return wire::StreamFailure{Kind::timeout, "timed out"};
        return chunk;
    }

    std::string sent;

private:
    FuzzedDataProvider& input_;
};

}  // namespace wyr::fuzz
