#pragma once
// Which prediction engine runs: the program a setting names, else the VOACAP engine "voacapl"
// beside the program in "binaries" or on the search path, else our own MINIMUF-style engine
// "wyr-muf", found the same way.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wyr/result.hpp"

namespace wyr::propagation {

inline constexpr std::string_view kVoacapEngineName = "voacapl";
inline constexpr std::string_view kOwnEngineName = "wyr-muf";

struct EngineChoice {
    std::filesystem::path program;
    // The program's file name, which tells the operator which engine made the map.
    std::string name;
};

// `named`: the setting's program, an absolute path to an executable file (empty or none: look
// the engines up). `program_dir`: the folder of the running program. `search_path`: $PATH.
// Failure: the locate error saying what was looked for.
Result<EngineChoice> choose_engine(const std::optional<std::string>& named,
                                   const std::filesystem::path& program_dir, std::string_view search_path);

}  // namespace wyr::propagation
