/*
 * Tests the port descriptions, the JSON list and the escape decoding on fixed data, with one pass
 * over the real ports of the machine that runs it.
 */
#include "serial_ports.hpp"

#include <gtest/gtest.h>

namespace wyr {
namespace {

// Each row gives the udev properties of one device and the description expected from them. In the
// first row the device's own maker text beats the database's, and `\\x20` in the source is the
// four-character escape that decodes to a blank.
TEST(SerialPortDescription, IsMadeFromTheKindAndTheUsbTexts) {
    const struct {
        const char* what;
        const char* sysname;
        UdevProperties properties;
        const char* desc;
    } cases[] = {
        {"USB with the device's own texts",
         "ttyUSB0",
         {{"DEVNAME", "/dev/ttyUSB0"},
          {"ID_BUS", "usb"},
          {"ID_VENDOR_ENC", "Silicon\\x20Labs"},
          {"ID_VENDOR_FROM_DATABASE", "Silicon Laboratories, Inc."},
          {"ID_MODEL_ENC", "CP2102\\x20USB\\x20to\\x20UART\\x20Bridge\\x20Controller"}},
         "Silicon Labs CP2102 USB to UART Bridge Controller"},
        {"USB named only by the database",
         "ttyACM0",
         {{"DEVNAME", "/dev/ttyACM0"},
          {"ID_BUS", "usb"},
          {"ID_VENDOR_FROM_DATABASE", "Future Technology Devices International, Ltd"},
          {"ID_MODEL_FROM_DATABASE", "FT232 Serial (UART) IC"}},
         "Future Technology Devices International, Ltd FT232 Serial (UART) IC"},
        {"USB with a product text alone: no leading blank",
         "ttyUSB1",
         {{"DEVNAME", "/dev/ttyUSB1"}, {"ID_BUS", "usb"}, {"ID_MODEL_ENC", "IC-7300"}},
         "IC-7300"},
        {"USB with an empty maker text keeps its place",
         "ttyUSB2",
         {{"DEVNAME", "/dev/ttyUSB2"}, {"ID_BUS", "usb"}, {"ID_VENDOR_ENC", ""}, {"ID_MODEL_ENC", "IC-705"}},
         " IC-705"},
        {"USB without texts", "ttyUSB3", {{"DEVNAME", "/dev/ttyUSB3"}, {"ID_BUS", "usb"}}, ""},
        {"Bluetooth by its kernel name", "rfcomm0", {{"DEVNAME", "/dev/rfcomm0"}}, "Bluetooth"},
        {"Bluetooth by its bus",
         "ttyBT0",
         {{"DEVNAME", "/dev/ttyBT0"}, {"ID_BUS", "bluetooth"}},
         "Bluetooth"},
        {"PCI", "ttyS4", {{"DEVNAME", "/dev/ttyS4"}, {"ID_BUS", "pci"}}, ""},
        {"a port of another kind", "ttyS0", {{"DEVNAME", "/dev/ttyS0"}}, ""},
    };
    for (const auto& c : cases) {
        const auto port = describe_serial_port(c.sysname, c.properties);
        // Stops the test here when there is no port, because the next lines dereference it.
        ASSERT_TRUE(port.has_value()) << c.what;
        EXPECT_EQ(port->name, c.properties.at("DEVNAME")) << c.what;
        EXPECT_EQ(port->desc, c.desc) << c.what;
    }
    // Being on USB is not enough: without DEVNAME there is nothing to open, so no entry is made.
    EXPECT_FALSE(describe_serial_port("ttyX", {{"ID_BUS", "usb"}}).has_value()) << "no device node";
}

TEST(SerialPortList, IsAnArrayOfNameAndDescription) {
    // No ports must give an empty array and not null.
    EXPECT_EQ(serial_port_list_json({}), nlohmann::json::array());
    EXPECT_EQ(serial_port_list_json({{"/dev/rfcomm0", "Bluetooth"}}),
              nlohmann::json::parse(R"([{"name": "/dev/rfcomm0", "desc": "Bluetooth"}])"));
    // Whatever this machine has, every entry names a device node.
    for (const SerialPortInfo& port : list_serial_ports())
        EXPECT_TRUE(port.name.starts_with("/dev/")) << port.name;
}

// Covers both cases of hex digits and two texts that only look like escapes.
TEST(UdevUnescape, DecodesHexEscapesAndLeavesTheRest) {
    EXPECT_EQ(udev_unescape("A\\x20B"), "A B");
    // The first backslash is not followed by `x` and the last escape lacks its second digit, so
    // the text comes back unchanged.
    EXPECT_EQ(udev_unescape("back\\slash\\x2"), "back\\slash\\x2");
    // 0x4a is 74, the letter J, and 0x4B is 75, the letter K; two escapes in a row also show that
    // decoding goes on right after the first.
    EXPECT_EQ(udev_unescape("\\x4a\\x4B"), "JK");
}

}  // namespace
}  // namespace wyr
