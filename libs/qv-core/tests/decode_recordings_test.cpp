// Regression over real off-air slots: each recording is decoded on one thread
// (results depend on batch boundaries) and compared with the messages that
// two other decoders listed for it (recordings/<name>.txt, and <name>.deep.txt
// from the strongest one at its deepest setting), and with this decoder's own
// earlier output, every field of every decode (recordings/<name>.decodes).
//
// After a change that is meant to alter the decodes, rewrite those files and
// review their diff:
//   QV_WRITE_GOLDEN=1 build/libs/qv-core/qv_decode_test --gtest_filter='Recordings/*'
#include "qv/decode.hpp"
#include "qv/message.hpp"
#include "qv/wav.hpp"

#include "test_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qv {
namespace {

struct Listed {
    int snr;
    double dt;
    double freq;
    std::string message;
};

// Hashed calls read "<...>" or "<CALL>" depending on what the table knew.
std::string normalise(const std::string& text) {
    static const std::regex hashed("<[^>]*>");
    return std::regex_replace(text, hashed, "<...>");
}

// Lines "time snr dt freq ~ message", the message sometimes followed by a
// wide gap and a country name.
std::vector<Listed> read_list(const std::string& name, const std::string& extension) {
    std::ifstream in(testing::data_path("recordings/" + name + extension));
    std::vector<Listed> listed;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string time, tilde, rest;
        Listed l;
        if (!(fields >> time >> l.snr >> l.dt >> l.freq >> tilde)) continue;
        std::getline(fields, rest);
        rest = rest.substr(rest.find_first_not_of(' '));
        if (const std::size_t gap = rest.find("   "); gap != std::string::npos) rest.resize(gap);
        while (!rest.empty() && rest.back() == ' ') rest.pop_back();
        l.message = normalise(rest);
        listed.push_back(l);
    }
    return listed;
}

std::vector<float> read_slot(const std::string& name) {
    std::ifstream in(testing::data_path("recordings/" + name + ".wav"), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    Wav12kResult samples = decode_wav_12k(bytes);
    EXPECT_TRUE(std::holds_alternative<std::vector<float>>(samples)) << name;
    return std::holds_alternative<std::vector<float>>(samples) ? std::get<std::vector<float>>(samples)
                                                               : std::vector<float>{};
}

// Every field of a result at the precision printed here, and the order in
// which the callback saw the decodes (indices into the sorted list).
std::string describe(const std::vector<DecodeResult>& results, const std::vector<std::string>& accepted) {
    std::ostringstream out;
    char line[512];
    for (const DecodeResult& r : results) {
        std::string payload;
        for (const std::uint8_t byte : r.payload) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", byte);
            payload += hex;
        }
        std::snprintf(line, sizeof line,
                      "%8.2f %6.3f %3d sync=%.3f unsat=%llu matches=%llu osd=%d/%.3f ap=%s %s | %s\n",
                      r.freq_hz, r.dt_s, r.snr_db, static_cast<double>(r.sync),
                      static_cast<unsigned long long>(r.unsatisfied_checks),
                      static_cast<unsigned long long>(r.matches), r.osd ? 1 : 0,
                      static_cast<double>(r.osd_distance), r.ap ? r.ap->c_str() : "-", payload.c_str(),
                      r.message.c_str());
        out << line;
    }
    out << "accepted:";
    for (const std::string& message : accepted) {
        const auto it = std::find_if(results.begin(), results.end(),
                                     [&](const DecodeResult& r) { return r.message == message; });
        out << ' ' << (it - results.begin());
    }
    out << '\n';
    return out.str();
}

// This decoder's own earlier output for the recording, to the character.
void expect_as_recorded(const std::string& name, const std::string& decoded) {
    const std::string path = testing::data_path("recordings/" + name + ".decodes");
    if (std::getenv("QV_WRITE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << decoded;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << path;
    const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(decoded, golden);
}

struct Expected {
    const char* name;
    std::size_t listed_found;  // messages of the .txt list decoded
    std::size_t deep_found;    // messages of the .deep.txt list decoded
    std::size_t decodes;       // all decodes
};

void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.name;
}

class Recording : public ::testing::TestWithParam<Expected> {};

TEST_P(Recording, DecodesAsRecordedAndFindsTheListedMessagesWhereTheListPutsThem) {
    const Expected& expected = GetParam();
    DecodeParams params;
    params.threads = 1;
    std::vector<std::string> accepted;
    const std::vector<DecodeResult> results =
        decode_ft8(read_slot(expected.name), params, DecodeContext{},
                   [&](const DecodeResult& r) { accepted.push_back(r.message); });
    expect_as_recorded(expected.name, describe(results, accepted));

    const auto found_of = [&](const std::string& extension) {
        std::size_t found = 0;
        for (const Listed& l : read_list(expected.name, extension)) {
            const auto it = std::find_if(results.begin(), results.end(), [&](const DecodeResult& r) {
                return normalise(r.message) == l.message;
            });
            if (it == results.end()) continue;
            ++found;
            EXPECT_NEAR(it->dt_s, l.dt, 0.2) << l.message;
            EXPECT_NEAR(it->freq_hz, l.freq, 3.0) << l.message;
        }
        return found;
    };
    EXPECT_EQ(found_of(".txt"), expected.listed_found);
    EXPECT_EQ(found_of(".deep.txt"), expected.deep_found);
    EXPECT_EQ(results.size(), expected.decodes);
    std::set<Payload77> payloads;
    for (const DecodeResult& r : results) EXPECT_TRUE(payloads.insert(r.payload).second) << r.message;
}

const Expected kRecordings[] = {
    Expected{"191111_110115", 1, 1, 1}, Expected{"test_01", 24, 27, 32},     Expected{"test_02", 24, 28, 30},
    Expected{"test_03", 19, 22, 24},    Expected{"test_04", 20, 26, 30},     Expected{"test_05", 32, 30, 33},
    Expected{"test_06", 27, 29, 33},    Expected{"test_07", 31, 32, 33},     Expected{"test_08", 19, 21, 24},
    Expected{"test_09", 27, 32, 33},    Expected{"test_10", 20, 21, 24},     Expected{"test_11", 29, 31, 32},
    Expected{"test_12", 18, 22, 23},    Expected{"websdr_test1", 17, 19, 19}};

INSTANTIATE_TEST_SUITE_P(Recordings, Recording, ::testing::ValuesIn(kRecordings),
                         [](const ::testing::TestParamInfo<Expected>& info) {
                             return std::string(info.param.name);
                         });

TEST(Recordings, EveryRecordingIsInTheTable) {
    std::set<std::string> on_disk, listed;
    for (const auto& entry : std::filesystem::directory_iterator(testing::data_path("recordings")))
        if (entry.path().extension() == ".wav") on_disk.insert(entry.path().stem().string());
    for (const Expected& e : kRecordings) listed.insert(e.name);
    EXPECT_EQ(on_disk, listed);
}

}  // namespace
}  // namespace qv
