// The deck, the output reader, the request check, the data copy and the propagation log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "area_output.hpp"
#include "area_request.hpp"
#include "propagation_log.hpp"
#include "test_support.hpp"
#include "voacap_data.hpp"
#include "voacap_deck.hpp"

namespace wyr::propagation {
namespace {

namespace fs = std::filesystem;

AreaRequest london() {
    return {51.5, -0.12, "N0CALL", 14.074, 6, 12, 120, std::nullopt};
}

TEST(VoacapDeck, TheExampleRequestGivesTheDeckByteForByte) {
    const std::string expected =
        "Model    :VOACAP\r\n"
        "Colors   :Black    :Blue     :Ignore   :Ignore   :Red      :Black with shading\r\n"
        "Cities   :Receive.cty\r\n"
        "Nparms   :    4\r\n"
        "Parameter:MUF      0\r\n"
        "Parameter:DBU      0\r\n"
        "Parameter:SNRxx    0\r\n"
        "Parameter:REL      0\r\n"
        "Transmit :    51.50N     0.12W              N0CALL Short\r\n"
        "Pcenter  :    51.50N     0.12W              N0CALL\r\n"
        "Area     :  -20000.0   20000.0  -20000.0   20000.0\r\n"
        "Gridsize :   60    0\r\n"
        "Method   :   30\r\n"
        "Coeffs   :CCIR\r\n"
        "Months   :   6.00   0.00   0.00   0.00   0.00   0.00   0.00   0.00   0.00\r\n"
        "Ssns     :    120      0      0      0      0      0      0      0      0\r\n"
        "Hours    :     12      0      0      0      0      0      0      0      0\r\n"
        "Freqs    : 14.074  0.000  0.000  0.000  0.000  0.000  0.000  0.000  0.000\r\n"
        "System   :  145     0.100   90   73     3.000     0.100\r\n"
        "Fprob    : 1.00 1.00 1.00 0.00\r\n"
        "Rec Ants :[default /swwhip.voa  ]  gain=   0.0   0.0\r\n"
        "Tx Ants  :[default /const17.voa ]  0.000   0.0   500.0000\r\n";
    const Result<std::string> deck = write_voacap_deck(london());
    ASSERT_TRUE(deck.ok()) << deck.error().text;
    EXPECT_EQ(deck.value(), expected);
}

// The line of the deck a request changes, for each field rule.
TEST(VoacapDeck, FieldsAreFormattedLimitedAndCut) {
    struct Case {
        const char* what;
        AreaRequest request;
        std::size_t line;
        std::string expected;
    };
    auto with = [](auto change) {
        AreaRequest r = london();
        change(r);
        return r;
    };
    const Case cases[] = {
        {"grid 5 is raised to 10", with([](AreaRequest& r) { r.grid_size = 5; }), 11, "Gridsize :   10    0"},
        {"grid 0 is raised to 10", with([](AreaRequest& r) { r.grid_size = 0; }), 11, "Gridsize :   10    0"},
        {"grid 250 is cut to 200", with([](AreaRequest& r) { r.grid_size = 250; }), 11,
         "Gridsize :  200    0"},
        {"-0 latitude is north, 0 longitude east",
         with([](AreaRequest& r) { r.my_lat = -0.0, r.my_lon = 0; }), 9,
         "Pcenter  :     0.00N     0.00E              N0CALL"},
        {"no range check in the deck", with([](AreaRequest& r) { r.my_lat = 100; }), 9,
         "Pcenter  :   100.00N     0.12W              N0CALL"},
        {"south and east", with([](AreaRequest& r) { r.my_lat = -33.865, r.my_lon = 151.2; }), 9,
         "Pcenter  :    33.87S   151.20E              N0CALL"},
        {"a call of 25 is cut to 20", with([](AreaRequest& r) { r.my_call = "ABCDEFGHIJKLMNOPQRSTUVWXY"; }),
         9, "Pcenter  :    51.50N     0.12WABCDEFGHIJKLMNOPQRST"},
        {"an empty call is blank", with([](AreaRequest& r) { r.my_call = ""; }), 8,
         "Transmit :    51.50N     0.12W                     Short"},
        {"month 13 as written", with([](AreaRequest& r) { r.month = 13; }), 14,
         "Months   :  13.00   0.00   0.00   0.00   0.00   0.00   0.00   0.00   0.00"},
        {"a negative sunspot number", with([](AreaRequest& r) { r.ssn = -5; }), 15,
         "Ssns     :     -5      0      0      0      0      0      0      0      0"},
    };
    for (const Case& c : cases) {
        const Result<std::string> deck = write_voacap_deck(c.request);
        ASSERT_TRUE(deck.ok()) << c.what << ": " << deck.error().text;
        std::vector<std::string> lines;
        std::size_t begin = 0;
        for (std::size_t end; (end = deck.value().find("\r\n", begin)) != std::string::npos; begin = end + 2)
            lines.push_back(deck.value().substr(begin, end - begin));
        ASSERT_EQ(lines.size(), 22u) << c.what;
        EXPECT_EQ(lines[c.line], c.expected) << c.what;
    }
}

TEST(VoacapDeck, AValueWiderThanItsFieldIsRefused) {
    AreaRequest r = london();
    r.freq_mhz = 1000;
    const Result<std::string> deck = write_voacap_deck(r);
    ASSERT_FALSE(deck.ok());
    EXPECT_EQ(
        deck.error().text,
        "a field is too long for the VOACAP input format: \"1000.000\" needs 8 characters but its field is "
        "only 7 wide");
    EXPECT_EQ(
        pad_deck_field("a\"b", 2).error().text,
        "a field is too long for the VOACAP input format: \"a\\\"b\" needs 3 characters but its field is "
        "only 2 wide");
    EXPECT_EQ(replace_deck_columns("abc", 5, 8, "xyz"), "abc  xyz");
}

// A row of `length` bytes with the four fields at the columns the engine writes them.
std::string row(std::string lat, std::string lon, std::string rel, std::string snr,
                std::size_t length = 170) {
    std::string r(std::max<std::size_t>(length, 134), ' ');
    auto put = [&r](std::size_t at, std::size_t width, const std::string& text) {
        r.replace(at + width - text.size(), text.size(), text);
    };
    put(6, 10, lat);
    put(16, 10, lon);
    put(98, 6, rel);
    put(128, 6, snr);
    r.resize(length, ' ');
    return r;
}

TEST(AreaOutput, EachRowIsJudgedByTheFirstRuleThatApplies) {
    struct Case {
        const char* what;
        std::string line;
        const char* counted;  // nullptr: a point
        double lon = 0;
    };
    const Case cases[] = {
        {"169 bytes", row("10", "20", "0.5", "3", 169), "too_short"},
        {"170 bytes", row("10", "75", "0.5", "3"), nullptr, -75},
        {"engine longitude 200", row("10", "200", "0.5", "3"), nullptr, 160},
        {"engine longitude -190", row("10", "-190", "0.5", "3"), nullptr, -170},
        {"engine longitude -200", row("10", "-200", "0.5", "3"), nullptr, -160},
        {"engine longitude 180", row("10", "180", "0.5", "3"), nullptr, -180},
        {"latitude no number", row("x", "20", "0.5", "3"), "bad_lat_lon"},
        {"longitude empty", row("10", "", "0.5", "3"), "bad_lat_lon"},
        {"reliability no number", row("10", "20", "-", "3"), "bad_rel_snr"},
        {"SNR no number", row("10", "20", "0.5", "abc"), "bad_rel_snr"},
        {"reliability 1.5", row("10", "20", "1.5", "3"), "rel_out_of_range"},
        {"reliability 1.0001", row("10", "20", "1.0001", "3"), "rel_out_of_range"},
        {"reliability NaN", row("10", "20", "NaN", "3"), "rel_out_of_range"},
        {"reliability exactly 0", row("10", "20", "0", "3"), nullptr, -20},
        {"reliability exactly 1", row("10", "20", "1", "3"), nullptr, -20},
        {"a carriage return before the line feed", row("10", "20", "1", "3") + "\r", nullptr, -20},
        {"a multi-byte character across a field",
         row("10", "20", "0.5", "3").replace(14, 4, "\xC3\xA9\xC3\xA9"), "bad_lat_lon"},
    };
    for (const Case& c : cases) {
        const AreaOutput out = read_area_output("h1\nh2\nh3\n" + c.line + "\n");
        EXPECT_EQ(out.data_rows, 1u) << c.what;
        const std::map<std::string, std::uint32_t> counts = {{"too_short", out.too_short},
                                                             {"bad_lat_lon", out.bad_lat_lon},
                                                             {"bad_rel_snr", out.bad_rel_snr},
                                                             {"rel_out_of_range", out.rel_out_of_range}};
        for (const auto& [name, count] : counts)
            EXPECT_EQ(count, c.counted && name == c.counted ? 1u : 0u) << c.what << ": " << name;
        ASSERT_EQ(out.points.size(), c.counted ? 0u : 1u) << c.what;
        if (!c.counted) {
            EXPECT_DOUBLE_EQ(out.points[0].lat, 10) << c.what;
            EXPECT_DOUBLE_EQ(out.points[0].lon, c.lon) << c.what;
            EXPECT_DOUBLE_EQ(out.points[0].snrxx, 3) << c.what;
        }
    }
}

TEST(AreaOutput, HeaderLinesAreNoDataRows) {
    EXPECT_EQ(read_area_output("").data_rows, 0u);
    EXPECT_EQ(read_area_output("a\nb\nc\n").data_rows, 0u);
    EXPECT_EQ(read_area_output("a\nb\nc").data_rows, 0u);
    const AreaOutput two =
        read_area_output("a\nb\nc\n" + row("1", "2", "0.25", "-4") + "\n" + row("3", "4", "1", "5"));
    ASSERT_EQ(two.points.size(), 2u);
    EXPECT_DOUBLE_EQ(two.points[0].rel, 0.25);
    EXPECT_DOUBLE_EQ(two.points[1].lat, 3);
}

TEST(AreaRequestCheck, RefusesWhatTheEngineCannotUseBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        void (*change)(AreaRequest&);
        const char* refusal;  // nullptr: accepted
    };
    const Case cases[] = {
        {"the example", [](AreaRequest&) {}, nullptr},
        {"the poles and the date line", [](AreaRequest& r) { r.my_lat = -90, r.my_lon = 180; }, nullptr},
        {"a portable call", [](AreaRequest& r) { r.my_call = "VE3/G4abc"; }, nullptr},
        {"an empty call", [](AreaRequest& r) { r.my_call = ""; }, nullptr},
        {"latitude 90.5", [](AreaRequest& r) { r.my_lat = 90.5; },
         "The station's latitude must lie between -90 and 90 degrees, not 90.5."},
        {"longitude -181", [](AreaRequest& r) { r.my_lon = -181; },
         "The station's longitude must lie between -180 and 180 degrees, not -181."},
        {"month 0", [](AreaRequest& r) { r.month = 0; }, "The month must be 1 to 12, not 0."},
        {"month 13", [](AreaRequest& r) { r.month = 13; }, "The month must be 1 to 12, not 13."},
        {"hour 24", [](AreaRequest& r) { r.hour_utc = 24; }, "The hour must be 0 to 23 UTC, not 24."},
        {"0.5 MHz", [](AreaRequest& r) { r.freq_mhz = 0.5; },
         "The frequency must lie between 1 and 60 MHz, not 0.5."},
        {"144 MHz", [](AreaRequest& r) { r.freq_mhz = 144; },
         "The frequency must lie between 1 and 60 MHz, not 144."},
        {"sunspots -1", [](AreaRequest& r) { r.ssn = -1; }, "The sunspot number must be 0 to 400, not -1."},
        {"a line break in the call", [](AreaRequest& r) { r.my_call = "G4ABC\r\nFreqs"; },
         "The station's call may hold only letters, digits and \"/\" (Settings > Station)."},
        {"a blank in the call", [](AreaRequest& r) { r.my_call = "G4 ABC"; },
         "The station's call may hold only letters, digits and \"/\" (Settings > Station)."},
    };
    for (const Case& c : cases) {
        AreaRequest r = london();
        c.change(r);
        const Result<> checked = check_area_request(r);
        if (!c.refusal) {
            EXPECT_TRUE(checked.ok()) << c.what << ": " << checked.error().text;
        } else {
            ASSERT_FALSE(checked.ok()) << c.what;
            EXPECT_EQ(checked.error().text, c.refusal) << c.what;
            EXPECT_EQ(checked.error().code, ErrorCode::invalid_argument) << c.what;
        }
    }
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VoacapData, TheCopyIsMadeOnceAndOnlyWhenComplete) {
    testing::ScopedFolders folders;
    const fs::path source = folders.root() / "resources" / "itshfbc";
    write(source / "coeffs" / "ccir.dat", "coefficients");
    write(source / "antennas" / "samples" / "whip.voa", "whip");
    const fs::path root = folders.data_home() / "itshfbc";
    // A folder without "coeffs" (an earlier run's deck) is replaced by a complete copy.
    write(root / "areadata" / "generated" / "current.voa", "old deck");
    ASSERT_TRUE(ensure_voacap_data(source, root).ok());
    EXPECT_EQ(read(root / "coeffs" / "ccir.dat"), "coefficients");
    EXPECT_EQ(read(root / "antennas" / "samples" / "whip.voa"), "whip");
    EXPECT_FALSE(fs::exists(root / "areadata"));
    // With "coeffs" in place nothing is copied again, even when other files are missing.
    fs::remove_all(root / "antennas");
    ASSERT_TRUE(ensure_voacap_data(source, root).ok());
    EXPECT_FALSE(fs::exists(root / "antennas"));
    for (const auto& entry : fs::directory_iterator(folders.data_home()))
        EXPECT_EQ(entry.path().filename(), "itshfbc") << "left behind";
}

TEST(VoacapData, AMissingSourceFailsAndLeavesNoHalfCopy) {
    testing::ScopedFolders folders;
    const fs::path root = folders.data_home() / "itshfbc";
    const Result<> copied = ensure_voacap_data(folders.root() / "missing", root);
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error().text.rfind("could not prepare the VOACAP data directory: ", 0), 0u)
        << copied.error().text;
    EXPECT_FALSE(fs::exists(root));
    const Result<> direct = prepare_voacap_data(folders.root() / "missing", folders.root() / "target");
    EXPECT_FALSE(direct.ok());
    EXPECT_TRUE(fs::is_directory(folders.root() / "target"));
}

TEST(PropagationLogFile, LinesAreStampedAndTheFileRotatesLikeTheProgramLog) {
    testing::ScopedFolders folders;
    fs::create_directories(folders.data_home());
    PropagationLog log(folders.data_home());
    log.line("first\nsecond");
    const std::string text = read(folders.data_home() / "propagation.log");
    EXPECT_TRUE(text.starts_with("[t+")) << text;
    EXPECT_TRUE(text.ends_with("s] first\nsecond\n")) << text;
    const std::string big(64 * 1024, 'x');
    for (int i = 0; i < 40; ++i) log.line(big);
    EXPECT_TRUE(fs::exists(folders.data_home() / "propagation.1.log"));
    EXPECT_LE(fs::file_size(folders.data_home() / "propagation.log"), 1048576u + big.size() + 64);
}

}  // namespace
}  // namespace wyr::propagation
