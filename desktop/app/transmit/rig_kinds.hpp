#pragma once
// The choice of back end by the configuration's kind: one row per kind of radio connection.
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "rig_backend.hpp"

namespace wyr::transmit {

using RigFactory = Result<std::unique_ptr<RigBackend>> (*)(const CatConfig& config,
                                                           const std::filesystem::path& bridge_dir);

struct RigKind {
    std::string_view kind;  // compared exactly, case included
    RigFactory make;
    bool serial = false;  // needs `serial_port`, tested before the back end is built
};

// Every kind the program knows, in the settings page's order.
std::span<const RigKind> rig_kinds();

// The back end `config.kind` names, or why there is none: "unknown CAT type '{kind}'", the
// serial-port text for a serial kind without a port, or the back end's own error.
Result<std::unique_ptr<RigBackend>> build_rig_backend(const CatConfig& config,
                                                      const std::filesystem::path& bridge_dir,
                                                      std::span<const RigKind> kinds = rig_kinds());

}  // namespace wyr::transmit
