#pragma once
// The back end that controls the radio through OmniRig, a Windows COM server, by way of a small
// PowerShell script (the bridge) that speaks one text line per request and per reply.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rig_backend.hpp"
#include "wyr/wire/omnirig_bridge_protocol.hpp"

namespace wyr::transmit {

inline constexpr const char* kOmniRigUnavailableText =
    "OmniRig is only available on Windows; use rigctld or FLRig (Settings > Radio & PTT).";

// OmniRig exists only on Windows: here this always fails with kOmniRigUnavailableText. The kind
// stays, so saved settings that name it keep loading.
Result<std::unique_ptr<RigBackend>> make_omnirig_bridge(const CatConfig& config,
                                                        const std::filesystem::path& bridge_folder);

// Writes the bridge script into `bridge_folder` and starts the first of `programs` (each a path
// or a name on the search path, run as PowerShell is: "-File" and the script's path) that
// answers INIT for rig omnirig_rig (1 or 2).
Result<std::unique_ptr<RigBackend>> connect_omnirig_bridge(const CatConfig& config,
                                                           const std::filesystem::path& bridge_folder,
                                                           const std::vector<std::string>& programs,
                                                           wire::OmniRigBridgeClient::Waits waits = {});

}  // namespace wyr::transmit
