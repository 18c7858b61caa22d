#pragma once
// Reference data for the module tests, kept in tests/data so a plain clone runs them.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::testing {

inline std::string data_path(const std::string& name) {
    return std::string(QV_TEST_DATA_DIR) + "/" + name;
}

inline nlohmann::json load_json(const std::string& name) {
    std::ifstream in(data_path(name));
    if (!in) throw std::runtime_error("missing test data " + name);
    return nlohmann::json::parse(in);
}

// A data file's bytes (a recorded slot's WAV, say); empty when it is missing.
inline std::vector<std::uint8_t> load_bytes(const std::string& name) {
    std::ifstream in(data_path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qv::testing
