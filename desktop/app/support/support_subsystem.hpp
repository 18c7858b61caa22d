#pragma once
// The support desk as a subsystem: the ticket and attachment commands on the pool, whose
// threads wait on the ticket service, and the linked check, log preview and package on its lane.
#include <memory>

#include "subsystem.hpp"
#include "support_desk.hpp"

namespace wyr::support {

class SupportSubsystem final : public Subsystem {
public:
    explicit SupportSubsystem(SupportSetup setup);

    std::string_view name() const override { return "support"; }
    CommandList commands() override;

    SupportDesk& desk() { return desk_; }

private:
    SupportDesk desk_;
};

// The program's setup: the program log, the process's CAT log, the documents folder, the
// corrected clock and the desktop's file manager; `credentials` comes from the phone link.
SupportSetup program_support_setup(std::function<std::optional<phone::DecoderCredentials>()> credentials);

}  // namespace wyr::support
