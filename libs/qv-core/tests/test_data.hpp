#pragma once
// Reference data for the module tests, kept in tests/data so a plain clone runs them.
#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>
#include <string>

namespace qv::testing {

inline std::string data_path(const std::string& name) {
    return std::string(QV_TEST_DATA_DIR) + "/" + name;
}

inline nlohmann::json load_json(const std::string& name) {
    std::ifstream in(data_path(name));
    if (!in) throw std::runtime_error("missing test data " + name);
    return nlohmann::json::parse(in);
}

}  // namespace qv::testing
