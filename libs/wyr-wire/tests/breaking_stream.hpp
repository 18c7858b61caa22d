#pragma once
// A scripted stream that breaks at its n-th use (write or read, counted together), so a test can
// fail the link at every step of an exchange in turn: once, or for good as a pulled cable does.
#include <string>

#include "scripted_stream.hpp"

namespace wyr::wire::testing {

class BreakingStream : public ByteStream {
public:
    enum class Lasting { once, for_good };
    BreakingStream(ScriptedStream& script, int break_at, StreamFailure::Kind kind,
                   Lasting lasting = Lasting::once)
        : script_(script), break_at_(break_at), kind_(kind), lasting_(lasting) {}

    std::optional<StreamFailure> write_all(std::string_view bytes) override {
        if (breaks_now()) return StreamFailure{kind_, "broken on purpose"};
        return script_.write_all(bytes);
    }
    std::variant<std::string, StreamFailure> read_some(std::chrono::milliseconds timeout) override {
        if (breaks_now()) return StreamFailure{kind_, "broken on purpose"};
        return script_.read_some(timeout);
    }
    // True once the exchange got past the step where the stream was to break.
    bool broke() const { return uses_ > break_at_; }

private:
    bool breaks_now() {
        const int use = uses_++;
        return lasting_ == Lasting::for_good ? use >= break_at_ : use == break_at_;
    }

    ScriptedStream& script_;
    int break_at_;
    StreamFailure::Kind kind_;
    Lasting lasting_;
    int uses_ = 0;
};

}  // namespace wyr::wire::testing
