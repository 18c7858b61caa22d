/*
 * Chooses the back end for a configuration by looking its kind up in a constant table of names and
 * factories. A factory gets control only after the kind is found and, for a serial kind, a port is
 * named; its result, back end or error, is passed on unchanged. The five serial rows share one
 * factory, which looks the kind up again in its own table to find the dialect, so a new serial
 * kind needs a row in both.
 */
#include "rig_kinds.hpp"

#include "flex_rig.hpp"
#include "flrig_rig.hpp"
#include "omnirig_rig.hpp"
#include "rigctld_rig.hpp"
#include "serial_rig.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace wyr::transmit {

namespace {

using Built = Result<std::unique_ptr<RigBackend>>;

// Each row adapts the back end's own factory to the table's shape.
constexpr std::array kKinds{
    RigKind{"flex", [](const CatConfig& c, const std::filesystem::path&) { return make_flex_rig(c); }},
    RigKind{"rigctld", [](const CatConfig& c, const std::filesystem::path&) { return make_rigctld_rig(c); }},
    RigKind{"flrig", [](const CatConfig& c, const std::filesystem::path&) { return make_flrig_rig(c); }},
    RigKind{"icom", [](const CatConfig& c, const std::filesystem::path&) { return make_serial_rig(c); },
            true},
    RigKind{"kenwood", [](const CatConfig& c, const std::filesystem::path&) { return make_serial_rig(c); },
            true},
    RigKind{"elecraft", [](const CatConfig& c, const std::filesystem::path&) { return make_serial_rig(c); },
            true},
    RigKind{"yaesu", [](const CatConfig& c, const std::filesystem::path&) { return make_serial_rig(c); },
            true},
    RigKind{"yaesu_legacy",
            [](const CatConfig& c, const std::filesystem::path&) { return make_serial_rig(c); }, true},
    RigKind{"omnirig", make_omnirig_bridge},
};

// True for an empty text too, since all_of holds over no characters. The unsigned char parameter
// keeps bytes above 127 from reaching isspace as negative values, for which it is undefined.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

// The view points at a constant with static storage, so it stays valid for the whole run.
std::span<const RigKind> rig_kinds() {
    return kKinds;
}

Result<std::unique_ptr<RigBackend>> build_rig_backend(const CatConfig& config,
                                                      const std::filesystem::path& bridge_dir,
                                                      std::span<const RigKind> kinds) {
    const auto row =
        std::find_if(kinds.begin(), kinds.end(), [&](const RigKind& k) { return k.kind == config.kind; });
    if (row == kinds.end())
        return Built::failure(ErrorCode::invalid_argument, "unknown CAT type '" + config.kind + "'");
    // Only a port made wholly of white space is stopped here; " COM3 " passes and is trimmed by
    // make_serial_rig.
    if (row->serial && blank(config.serial_port))
        return Built::failure(ErrorCode::invalid_argument,
                              "Choose the radio's serial (COM) port in Settings, Radio.");
    return row->make(config, bridge_dir);
}

}  // namespace wyr::transmit
