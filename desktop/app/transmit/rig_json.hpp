#pragma once
// The JSON forms of the rig records: the status the page is sent, the configuration it sends.
#include <nlohmann/json.hpp>

#include "args.hpp"
#include "rig_backend.hpp"

namespace wyr::transmit {

// {connected, online, freq_hz, mode, tx, name, detail}.
nlohmann::ordered_json rig_status_json(const RigStatus& status);

// Reads `key` as a CatConfig: an object (keys matched exactly, others ignored) or an array of
// the values in field order (shorter leaves defaults); `kind` is required, null is refused.
CatConfig read_cat_config(const Args& args, std::string_view key);
// The object read_cat_config reads back as the same configuration.
nlohmann::json cat_config_json(const CatConfig& config);

}  // namespace wyr::transmit
