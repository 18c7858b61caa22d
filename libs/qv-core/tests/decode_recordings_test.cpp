// Regression over real off-air slots: each recording is decoded on one thread
// (results depend on batch boundaries) and compared with the messages that
// two other decoders listed for it (recordings/<name>.txt, and <name>.deep.txt
// from the strongest one at its deepest setting), and with this decoder's own
// earlier output (recordings/<name>.decodes). Every recorded decode that
// either list holds must be decoded again: the message and payload exactly,
// its frequency, time and SNR within a small tolerance, so that a change in a
// far decimal needs no rewrite. Decodes in neither list come and go with the
// decoder's depth; they, and listed messages never decoded, are printed for
// review, not counted.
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
    Wav12kResult samples = decode_wav_12k(testing::load_bytes("recordings/" + name + ".wav"));
    EXPECT_TRUE(std::holds_alternative<std::vector<float>>(samples)) << name;
    return std::holds_alternative<std::vector<float>>(samples) ? std::get<std::vector<float>>(samples)
                                                               : std::vector<float>{};
}

// Every field of a result at the precision printed here, one line each; only
// the message, payload, frequency, time and SNR are compared, the rest is
// there for review.
std::string describe(const std::vector<DecodeResult>& results) {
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
    return out.str();
}

// A decode as the record holds it: the compared fields, and its whole line.
struct Recorded {
    double freq;
    double dt;
    int snr;
    std::string payload;
    std::string message;
    std::string line;
};

// The compared fields of describe()'s lines.
std::vector<Recorded> parse_described(const std::string& text) {
    std::vector<Recorded> recorded;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t bar = line.find(" | ");
        if (bar == std::string::npos) continue;
        Recorded r;
        std::istringstream fields(line.substr(0, bar));
        fields >> r.freq >> r.dt >> r.snr;
        const std::size_t payload_at = line.rfind(' ', bar - 1);
        r.payload = line.substr(payload_at + 1, bar - payload_at - 1);
        r.message = line.substr(bar + 3);
        r.line = line;
        recorded.push_back(r);
    }
    return recorded;
}

// This decoder's own earlier output for the recording (rewritten instead when
// QV_WRITE_GOLDEN is set).
std::vector<Recorded> as_recorded(const std::string& name, const std::string& decoded) {
    const std::string path = testing::data_path("recordings/" + name + ".decodes");
    if (std::getenv("QV_WRITE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << decoded;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "missing " << path;
    return parse_described(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// How far a decode may move from its recorded place before it counts as a change: a step of the
// decoder's fine frequency search, a few samples of time, and one dB of SNR.
constexpr double kFreqToleranceHz = 0.5;
constexpr double kDtToleranceS = 0.02;
constexpr int kSnrToleranceDb = 1;

class Recording : public ::testing::TestWithParam<const char*> {};

TEST_P(Recording, DecodesAsRecordedAndFindsTheListedMessagesWhereTheListPutsThem) {
    const std::string name = GetParam();
    DecodeParams params;
    params.threads = 1;
    std::vector<std::string> accepted;
    const std::vector<DecodeResult> results =
        decode_ft8(read_slot(name), params, DecodeContext{},
                   [&](const DecodeResult& r) { accepted.push_back(r.message); });
    const std::vector<Recorded> decoded = parse_described(describe(results));
    const std::vector<Recorded> recorded = as_recorded(name, describe(results));

    // The callback saw every decode, each once.
    std::multiset<std::string> returned;
    for (const DecodeResult& r : results) returned.insert(r.message);
    EXPECT_EQ(std::multiset<std::string>(accepted.begin(), accepted.end()), returned);

    const std::vector<Listed> listed = read_list(name, ".txt");
    const std::vector<Listed> deep = read_list(name, ".deep.txt");
    const auto in_list = [](const std::vector<Listed>& list, const std::string& message) {
        return std::any_of(list.begin(), list.end(),
                           [&](const Listed& l) { return l.message == normalise(message); });
    };
    const auto find_message = [](const std::vector<Recorded>& list, const std::string& message) {
        return std::find_if(list.begin(), list.end(),
                            [&](const Recorded& r) { return r.message == message; });
    };

    // Where the lists put their messages. One the record lacks too is for review (a recorded
    // one that is lost fails below).
    for (const std::vector<Listed>* list : {&listed, &deep}) {
        for (const Listed& l : *list) {
            const auto it = std::find_if(results.begin(), results.end(), [&](const DecodeResult& r) {
                return normalise(r.message) == l.message;
            });
            if (it == results.end()) {
                std::printf("%s: in %s%s, not decoded: %s\n", name.c_str(), name.c_str(),
                            list == &deep ? ".deep.txt" : ".txt", l.message.c_str());
                continue;
            }
            EXPECT_NEAR(it->dt_s, l.dt, 0.2) << l.message;
            EXPECT_NEAR(it->freq_hz, l.freq, 3.0) << l.message;
        }
    }

    // What was decoded before, in place; a listed message is never lost.
    for (const Recorded& before : recorded) {
        const auto now = find_message(decoded, before.message);
        const bool listed_anywhere = in_list(listed, before.message) || in_list(deep, before.message);
        if (now == decoded.end()) {
            if (listed_anywhere) {
                ADD_FAILURE() << "a listed message is no longer decoded: " << before.line;
            } else {
                std::printf("%s: in neither list, no longer decoded: %s\n", name.c_str(),
                            before.line.c_str());
            }
            continue;
        }
        EXPECT_EQ(now->payload, before.payload) << before.message;
        EXPECT_NEAR(now->freq, before.freq, kFreqToleranceHz) << before.line;
        EXPECT_NEAR(now->dt, before.dt, kDtToleranceS) << before.line;
        EXPECT_NEAR(now->snr, before.snr, kSnrToleranceDb) << before.line;
    }
    // New decodes: a listed one is a gain to record, another one is for review.
    for (const Recorded& now : decoded) {
        if (find_message(recorded, now.message) != recorded.end()) continue;
        const bool listed_anywhere = in_list(listed, now.message) || in_list(deep, now.message);
        std::printf("%s: %s, not in the record: %s\n", name.c_str(),
                    listed_anywhere ? "listed" : "in neither list", now.line.c_str());
    }

    std::set<Payload77> payloads;
    for (const DecodeResult& r : results) EXPECT_TRUE(payloads.insert(r.payload).second) << r.message;
}

const char* const kRecordings[] = {"191111_110115", "test_01", "test_02", "test_03",     "test_04",
                                   "test_05",       "test_06", "test_07", "test_08",     "test_09",
                                   "test_10",       "test_11", "test_12", "websdr_test1"};

INSTANTIATE_TEST_SUITE_P(Recordings, Recording, ::testing::ValuesIn(kRecordings),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST(Recordings, EveryRecordingIsInTheTable) {
    std::set<std::string> on_disk, listed;
    for (const auto& entry : std::filesystem::directory_iterator(testing::data_path("recordings")))
        if (entry.path().extension() == ".wav") on_disk.insert(entry.path().stem().string());
    for (const char* name : kRecordings) listed.insert(name);
    EXPECT_EQ(on_disk, listed);
}

}  // namespace
}  // namespace qv
