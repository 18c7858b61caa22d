#pragma once
// The program's subsystems, in start order.
#include <memory>
#include <vector>

#include "shell_requests.hpp"
#include "shell_subsystem.hpp"

namespace wyr {

// The shell and its window requests first, then each built subsystem; a new subsystem adds
// one line here. `events` reaches every window; the subsystems' own threads emit through it.
// Each subsystem is handed what it uses of the machine (sound cards, the CAT log, files, the
// QSO log, the time servers) here, never behind its back.
std::vector<std::unique_ptr<Subsystem>> program_subsystems(EventSink& events,
                                                           std::unique_ptr<ShellSubsystem> shell,
                                                           std::unique_ptr<WindowRequests> window_requests);

}  // namespace wyr
