#pragma once
// The program's name and version, as the start line and app_info give them.
#include <nlohmann/json.hpp>
#include <string_view>

namespace wyr {

inline constexpr std::string_view kProgramName = "WYR Decoder";
inline constexpr std::string_view kProgramVersion = "1.3.10";

// The answer of app_info: {name, version, core, threads}.
nlohmann::json app_identity();

}  // namespace wyr
