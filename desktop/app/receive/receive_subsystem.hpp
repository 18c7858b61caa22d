#pragma once
// The receive engine as the application sees it: its commands and its step at shutdown.
#include <memory>

#include "engine.hpp"
#include "subsystem.hpp"

namespace wyr {

// The command layer's reading of "source" and "opts": a value that does not read fails the
// command with the argument error, before anything is stopped or stored.
SourceSpec read_source_spec(const Args& args);
DecoderOpts read_opts_argument(const Args& args);

class ReceiveSubsystem final : public Subsystem {
public:
    explicit ReceiveSubsystem(EventSink& events);

    std::string_view name() const override { return "receive"; }
    CommandList commands() override;
    std::vector<ShutdownStep> shutdown_steps() override;

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace wyr
