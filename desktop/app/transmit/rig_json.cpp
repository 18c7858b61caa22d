/*
 * Translates between the rig records and JSON in both directions. A CatConfig arrives as one
 * argument of a call, is read field by field over a default-constructed record, and can be written
 * back as an object with the same fourteen names. A RigStatus only goes out. A new configuration
 * field has to be added to the name table, to the reader and to the writer, or it is lost on one
 * of the ways.
 */
#include "rig_json.hpp"

#include <array>

namespace wyr::transmit {

namespace {
// The order matters for the array form, where a value's place decides its field: a two-value array
// gives `kind` and `rigctld_host`. A name inserted in the middle would shift the values after it.
constexpr std::array<std::string_view, 14> kCatConfigFields{
    "kind",     "rigctld_host", "rigctld_port", "omnirig_rig", "poll_s", "flex_host",   "flex_slice",
    "flex_dax", "flrig_host",   "flrig_port",   "serial_port", "baud",   "civ_address", "serial_ptt"};
}  // namespace

nlohmann::ordered_json rig_status_json(const RigStatus& status) {
    // ordered_json keeps the keys in the order of insertion, where plain json would sort them by
    // name.
    nlohmann::ordered_json json;
    json["connected"] = status.connected;
    json["online"] = status.online;
    json["freq_hz"] = status.freq_hz;
    json["mode"] = status.mode;
    json["tx"] = status.tx;
    json["name"] = status.name;
    json["detail"] = status.detail;
    return json;
}

CatConfig read_cat_config(const Args& args, std::string_view key) {
    const Args cfg = args.record(key, "struct CatConfig", kCatConfigFields, 1);
    CatConfig config;
    // Read without a has() test, as the one field that must be there. The others are taken only
    // when present, so an absent one keeps the value CatConfig starts with.
    config.kind = cfg.text("kind");
    if (cfg.has("rigctld_host")) config.rigctld_host = cfg.text("rigctld_host");
    if (cfg.has("rigctld_port")) config.rigctld_port = cfg.u16("rigctld_port");
    if (cfg.has("omnirig_rig")) config.omnirig_rig = cfg.u8("omnirig_rig");
    if (cfg.has("poll_s")) config.poll_s = cfg.number("poll_s");
    if (cfg.has("flex_host")) config.flex_host = cfg.text("flex_host");
    if (cfg.has("flex_slice")) config.flex_slice = cfg.u8("flex_slice");
    if (cfg.has("flex_dax")) config.flex_dax = cfg.boolean("flex_dax");
    if (cfg.has("flrig_host")) config.flrig_host = cfg.text("flrig_host");
    if (cfg.has("flrig_port")) config.flrig_port = cfg.u16("flrig_port");
    if (cfg.has("serial_port")) config.serial_port = cfg.text("serial_port");
    if (cfg.has("baud")) config.baud = cfg.u32("baud");
    if (cfg.has("civ_address")) config.civ_address = cfg.text("civ_address");
    if (cfg.has("serial_ptt")) config.serial_ptt = cfg.text("serial_ptt");
    return config;
}

nlohmann::json cat_config_json(const CatConfig& config) {
    return {{"kind", config.kind},
            {"rigctld_host", config.rigctld_host},
            {"rigctld_port", config.rigctld_port},
            {"omnirig_rig", config.omnirig_rig},
            {"poll_s", config.poll_s},
            {"flex_host", config.flex_host},
            {"flex_slice", config.flex_slice},
            {"flex_dax", config.flex_dax},
            {"flrig_host", config.flrig_host},
            {"flrig_port", config.flrig_port},
            {"serial_port", config.serial_port},
            {"baud", config.baud},
            {"civ_address", config.civ_address},
            {"serial_ptt", config.serial_ptt}};
}

}  // namespace wyr::transmit
