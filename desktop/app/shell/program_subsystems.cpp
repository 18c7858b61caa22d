#include "program_subsystems.hpp"

#include <utility>

namespace wyr {

std::vector<std::unique_ptr<Subsystem>> program_subsystems(EventSink& /*events*/,
                                                           std::unique_ptr<ShellSubsystem> shell) {
    std::vector<std::unique_ptr<Subsystem>> subsystems;
    subsystems.push_back(std::move(shell));
    return subsystems;
}

}  // namespace wyr
