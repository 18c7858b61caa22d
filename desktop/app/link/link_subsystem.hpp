#pragma once
// The data link as a subsystem: the four link commands and, at shutdown, the end of the
// running link after transmission is halted and before reception stops.
#include "link_service.hpp"
#include "subsystem.hpp"

namespace wyr::link_app {

class LinkSubsystem final : public Subsystem {
public:
    LinkSubsystem(EventSink& events, LinkNeighbours neighbours, LinkSetup setup = {});

    std::string_view name() const override { return "link"; }
    CommandList commands() override;
    std::vector<ShutdownStep> shutdown_steps() override;

    LinkSvc& service() { return service_; }

private:
    LinkSvc service_;
};

}  // namespace wyr::link_app
