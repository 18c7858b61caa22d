#pragma once
// The machine's serial ports as the radio settings list them: each port's device name and a
// description made from its kind (the adapter's maker and product for USB, "Bluetooth").
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace wyr {

struct SerialPortInfo {
    std::string name;  // the device node, which `serial_port` of the rig configuration takes
    std::string desc;
    bool operator==(const SerialPortInfo&) const = default;
};

// udev's properties of one tty device ("DEVNAME", "ID_BUS", "ID_VENDOR_ENC", ...).
using UdevProperties = std::map<std::string, std::string, std::less<>>;

// The entry of one port: USB ports are described by the maker and product texts that are there
// (the device's own, else the USB database's), joined by a blank; Bluetooth ports by
// "Bluetooth"; others by nothing. None for a device without a node.
std::optional<SerialPortInfo> describe_serial_port(std::string_view sysname,
                                                   const UdevProperties& properties);

// udev's "\x20"-style escapes decoded.
std::string udev_unescape(std::string_view text);

// Every serial port udev knows, in its order; empty when udev cannot be asked. The placeholder
// ports of the legacy serial driver that stand for no hardware are left out.
std::vector<SerialPortInfo> list_serial_ports();

nlohmann::json serial_port_list_json(const std::vector<SerialPortInfo>& ports);

}  // namespace wyr
