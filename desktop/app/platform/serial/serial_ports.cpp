/*
 * Lists serial ports by asking udev for its tty devices, dropping those that stand for no hardware
 * and turning the properties of the rest into a name and a description. The enumeration touches
 * the system, while describing a port and decoding escapes work on plain data and can be tested
 * without a device. Failures of udev end in an empty list, and a device that cannot be read or has
 * no node is skipped.
 */
#include "serial_ports.hpp"

#include <libudev.h>

#include <cstring>
#include <memory>

namespace wyr {

namespace {

std::optional<std::string> property(const UdevProperties& properties, std::string_view key) {
    const auto found = properties.find(key);
    if (found == properties.end()) return std::nullopt;
    return found->second;
}

// The device's own text when it gave one, else the USB database's name.
std::optional<std::string> usb_text(const UdevProperties& properties, std::string_view own_encoded,
                                    std::string_view from_database) {
    // A device text that is present but empty still wins over the database. Only the device's own
    // text is escaped, so the database text is returned as it is.
    if (auto own = property(properties, own_encoded)) return udev_unescape(*own);
    return property(properties, from_database);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One deleter serves all three udev types: the overload for the pointer's type drops the matching
// reference.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

UdevProperties properties_of(udev_device* device) {
    UdevProperties properties;
    for (udev_list_entry* entry = udev_device_get_properties_list_entry(device); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        // A property may come without a value, and building a std::string from null is undefined,
        // so it is stored as an empty text.
        const char* value = udev_list_entry_get_value(entry);
        properties.emplace(udev_list_entry_get_name(entry), value ? value : "");
    }
    return properties;
}

// A tty without a parent is a virtual terminal; the legacy 8250 driver's own platform device
// holds the ports it reserves whether or not a UART is there.
bool stands_for_hardware(udev_device* device) {
    // The parent belongs to the child device and is released with it, so it must not be put in a
    // UdevPtr.
    udev_device* parent = udev_device_get_parent(device);
    if (parent == nullptr) return false;
    const char* subsystem = udev_device_get_subsystem(parent);
    const char* sysname = udev_device_get_sysname(parent);
    // A parent whose subsystem or name is unknown counts as hardware.
    return !(subsystem && sysname && std::strcmp(subsystem, "platform") == 0 &&
             std::strcmp(sysname, "serial8250") == 0);
}

}  // namespace

std::string udev_unescape(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape takes four characters, so `i + 3` must still lie inside the text; a cut-off
        // `\x2` at the end is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int high = hex_digit(text[i + 2]);
            const int low = hex_digit(text[i + 3]);
            if (high >= 0 && low >= 0) {
                // For `\x4a` this is 4 * 16 + 10 = 74, the letter J. The 3 added below and the
                // loop's own step pass over all four characters.
                plain += static_cast<char>(high * 16 + low);
                i += 3;
                continue;
            }
        }
        plain += text[i];
    }
    return plain;
}

std::optional<SerialPortInfo> describe_serial_port(std::string_view sysname,
                                                   const UdevProperties& properties) {
    const auto node = property(properties, "DEVNAME");
    if (!node || node->empty()) return std::nullopt;
    // A missing bus becomes an empty text, which leaves an `rfcomm` port to be recognised by its
    // kernel name below.
    const std::string bus = property(properties, "ID_BUS").value_or("");
    SerialPortInfo port{*node, {}};
    if (bus == "usb") {
        const auto maker = usb_text(properties, "ID_VENDOR_ENC", "ID_VENDOR_FROM_DATABASE");
        const auto product = usb_text(properties, "ID_MODEL_ENC", "ID_MODEL_FROM_DATABASE");
        if (maker) port.desc = *maker;
        // The blank depends on both texts being present, not on their being non-empty: an empty
        // maker with product `IC-705` gives ` IC-705`.
        if (maker && product) port.desc += ' ';
        if (product) port.desc += *product;
    } else if (bus == "bluetooth" || sysname.starts_with("rfcomm")) {
        port.desc = "Bluetooth";
    }
    return port;
}

std::vector<SerialPortInfo> list_serial_ports() {
    std::vector<SerialPortInfo> ports;
    // Declared before the objects made from it, so it is released after them.
    UdevPtr<udev> context(udev_new());
    if (!context) return ports;
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return ports;
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        UdevPtr<udev_device> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        // A device can vanish between the scan and this lookup; it is then skipped and the rest
        // are still listed.
        if (!device || !stands_for_hardware(device.get())) continue;
        const char* sysname = udev_device_get_sysname(device.get());
        if (auto port = describe_serial_port(sysname ? sysname : "", properties_of(device.get())))
            ports.push_back(std::move(*port));
    }
    return ports;
}

nlohmann::json serial_port_list_json(const std::vector<SerialPortInfo>& ports) {
    // Made an array explicitly, since a default json value is null and no ports would then not
    // give `[]`.
    nlohmann::json list = nlohmann::json::array();
    for (const SerialPortInfo& port : ports) list.push_back({{"name", port.name}, {"desc", port.desc}});
    return list;
}

}  // namespace wyr
