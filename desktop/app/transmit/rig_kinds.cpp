#include "rig_kinds.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace wyr::transmit {

namespace {

using Built = Result<std::unique_ptr<RigBackend>>;

// A kind whose back end is still to come answers this until it is there.
template <const char* kName>
Built not_available_yet(const CatConfig&, const std::filesystem::path&) {
    return Built::failure(std::string("the ") + kName + " back end is not available yet");
}

constexpr char kFlex[] = "FlexRadio";
constexpr char kRigctld[] = "rigctld";
constexpr char kFlrig[] = "FLRig";
constexpr char kIcom[] = "Icom CI-V";
constexpr char kKenwood[] = "Kenwood";
constexpr char kElecraft[] = "Elecraft";
constexpr char kYaesu[] = "Yaesu";
constexpr char kYaesuLegacy[] = "older Yaesu (FT-817/857/897)";
constexpr char kOmnirig[] = "OmniRig";

constexpr std::array kKinds{
    RigKind{"flex", not_available_yet<kFlex>},
    RigKind{"rigctld", not_available_yet<kRigctld>},
    RigKind{"flrig", not_available_yet<kFlrig>},
    RigKind{"icom", not_available_yet<kIcom>, true},
    RigKind{"kenwood", not_available_yet<kKenwood>, true},
    RigKind{"elecraft", not_available_yet<kElecraft>, true},
    RigKind{"yaesu", not_available_yet<kYaesu>, true},
    RigKind{"yaesu_legacy", not_available_yet<kYaesuLegacy>, true},
    RigKind{"omnirig", not_available_yet<kOmnirig>},
};

bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

std::span<const RigKind> rig_kinds() {
    return kKinds;
}

Result<std::unique_ptr<RigBackend>> build_rig_backend(const CatConfig& config,
                                                      const std::filesystem::path& bridge_dir,
                                                      std::span<const RigKind> kinds) {
    const auto row =
        std::find_if(kinds.begin(), kinds.end(), [&](const RigKind& k) { return k.kind == config.kind; });
    if (row == kinds.end()) return Built::failure("unknown CAT type '" + config.kind + "'");
    if (row->serial && blank(config.serial_port))
        return Built::failure("Choose the radio's serial (COM) port in Settings, Radio.");
    return row->make(config, bridge_dir);
}

}  // namespace wyr::transmit
