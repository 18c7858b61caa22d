/*
 * Turns a status record into JSON, with the record's member names as keys.
 */
#include "time_sync_status.hpp"

namespace wyr {

nlohmann::ordered_json time_sync_status_json(const TimeSyncStatus& status) {
    // ordered_json keeps insertion order, where plain json would sort the keys, so the order of
    // these assignments is the order of the output.
    nlohmann::ordered_json json;
    json["enabled"] = status.enabled;
    json["synced"] = status.synced;
    json["offset_ms"] = status.offset_ms;
    json["rtt_ms"] = status.rtt_ms;
    json["server"] = status.server;
    json["address"] = status.address;
    json["stratum"] = status.stratum;
    json["last_ok_ms"] = status.last_ok_ms;
    json["last_try_ms"] = status.last_try_ms;
    json["next_check_ms"] = status.next_check_ms;
    json["checks_ok"] = status.checks_ok;
    json["checks_failed"] = status.checks_failed;
    json["last_error"] = status.last_error;
    json["interval_s"] = status.interval_s;
    json["choice"] = status.choice;
    return json;
}

}  // namespace wyr
