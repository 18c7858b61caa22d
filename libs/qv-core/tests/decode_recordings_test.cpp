// Regression over real off-air slots: each recording is decoded on one thread
// (results depend on batch boundaries) and compared with the messages that
// another decoder listed for it.
#include "qv/decode.hpp"
#include "qv/message.hpp"
#include "qv/wav.hpp"

#include "test_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
std::vector<Listed> read_list(const std::string& name) {
    std::ifstream in(testing::data_path("recordings/" + name + ".txt"));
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

struct Expected {
    const char* name;
    std::size_t listed_found;  // listed messages decoded
    std::size_t decodes;       // all decodes
};

void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.name;
}

class Recording : public ::testing::TestWithParam<Expected> {};

TEST_P(Recording, DecodesTheListedMessagesWhereTheListPutsThem) {
    const Expected& expected = GetParam();
    DecodeParams params;
    params.threads = 1;
    CallHashes hashes;
    const std::vector<DecodeResult> results =
        decode_ft8(read_slot(expected.name), params, hashes, {}, nullptr, 0);

    std::size_t found = 0;
    for (const Listed& l : read_list(expected.name)) {
        const auto it = std::find_if(results.begin(), results.end(), [&](const DecodeResult& r) {
            return normalise(r.message) == l.message;
        });
        if (it == results.end()) continue;
        ++found;
        EXPECT_NEAR(it->dt_s, l.dt, 0.2) << l.message;
        EXPECT_NEAR(it->freq_hz, l.freq, 3.0) << l.message;
    }
    EXPECT_EQ(found, expected.listed_found);
    EXPECT_EQ(results.size(), expected.decodes);
    std::set<Payload77> payloads;
    for (const DecodeResult& r : results) EXPECT_TRUE(payloads.insert(r.payload).second) << r.message;
}

INSTANTIATE_TEST_SUITE_P(Recordings, Recording,
                         ::testing::Values(Expected{"191111_110115", 1, 1}, Expected{"test_01", 24, 27},
                                           Expected{"test_02", 21, 23}, Expected{"test_03", 18, 20},
                                           Expected{"test_04", 20, 27}, Expected{"test_05", 32, 33},
                                           Expected{"test_06", 25, 29}, Expected{"test_07", 31, 31},
                                           Expected{"test_08", 18, 20}, Expected{"test_09", 25, 27},
                                           Expected{"test_10", 20, 22}, Expected{"test_11", 29, 30},
                                           Expected{"test_12", 18, 23}, Expected{"websdr_test1", 15, 16}),
                         [](const ::testing::TestParamInfo<Expected>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qv
