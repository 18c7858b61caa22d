/*
 * Builds a rig back end from each configuration and compares the exact error text, so every case
 * shows which back end was reached without a radio attached. Nothing here connects: each
 * configuration lacks something or points where nothing answers. The list of kinds is then
 * compared with a fixed sequence, and the frequency check is tried inside its range, on its lower
 * bound and beyond both ends.
 */
#include "rig_kinds.hpp"

#include <gtest/gtest.h>

namespace wyr::transmit {
namespace {

CatConfig kind_config(std::string kind, std::string serial_port = {}) {
    CatConfig config;
    config.kind = std::move(kind);
    config.serial_port = std::move(serial_port);
    return config;
}

// Sets the port of both network kinds, so a case need not know which field its kind reads.
CatConfig with_port(CatConfig config, std::uint16_t port) {
    config.rigctld_port = port;
    config.flrig_port = port;
    return config;
}

// The expected texts depend on the host: it is not Windows, nothing listens on loopback port 1,
// and the named device does not exist.
TEST(RigKinds, EachKindNamesItsBackEndOrWhatIsMissing) {
    const struct {
        CatConfig config;
        const char* error;
    } cases[] = {
        {kind_config("Flex"), "unknown CAT type 'Flex'"},
        {kind_config(""), "unknown CAT type ''"},
        // Each kind reaches its own back end, which says why it cannot connect here.
        {kind_config("flex"), "Enter the FlexRadio's IP address (see SmartSDR, or your router's device list)."},
        {with_port(kind_config("rigctld"), 1), "cannot reach rigctld at 127.0.0.1:1: Connection refused"},
        {with_port(kind_config("flrig"), 1),
         "cannot use FLRig at 127.0.0.1:1: not reachable (Connection refused)"},
        {kind_config("omnirig"),
         "OmniRig is only available on Windows; use rigctld or FLRig (Settings > Radio & PTT)."},
        {kind_config("kenwood", "/dev/wyr-no-such-port"),
         "cannot open /dev/wyr-no-such-port: No such file or directory"},
        // The port is asked for first, before anything else about a serial radio.
        {kind_config("icom", "   "), "Choose the radio's serial (COM) port in Settings, Radio."},
        {kind_config("yaesu_legacy"), "Choose the radio's serial (COM) port in Settings, Radio."},
    };
    for (const auto& c : cases) {
        const auto built = build_rig_backend(c.config, "/tmp/bridge");
        ASSERT_FALSE(built.ok()) << c.config.kind;
        EXPECT_EQ(built.error().text, c.error) << c.config.kind;
    }
}

// Compared as a sequence, so a moved or repeated kind fails just as a missing one does.
TEST(RigKinds, TheTableHasEveryKindOfTheSettingsPageOnce) {
    std::vector<std::string_view> kinds;
    for (const RigKind& kind : rig_kinds()) kinds.push_back(kind.kind);
    EXPECT_EQ(kinds, (std::vector<std::string_view>{"flex", "rigctld", "flrig", "icom", "kenwood", "elecraft",
                                                    "yaesu", "yaesu_legacy", "omnirig"}));
}

TEST(FrequencyInRange, RefusesWhatTheBackEndCannotCarry) {
    EXPECT_TRUE(frequency_in_range(14074000, 30000, 60000000, "the radio").ok());
    EXPECT_TRUE(frequency_in_range(30000, 30000, 60000000, "the radio").ok());
    // 4294967296 is 2^32, so narrowing this sum to 32 bits would leave 7074000, a believable but
    // wrong frequency. The check therefore has to see the full 64-bit value.
    const auto high = frequency_in_range(4294967296ull + 7074000, 0, 4294967295ull, "a 32-bit field");
    ASSERT_FALSE(high.ok());
    EXPECT_EQ(high.error().text,
              "4302041296 Hz is outside the range a 32-bit field can set (0 to 4294967295 Hz).");
    EXPECT_FALSE(frequency_in_range(0, 30000, 60000000, "the radio").ok());
}

}  // namespace
}  // namespace wyr::transmit
