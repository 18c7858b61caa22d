/*
 * Picks the prediction engine's program by looking at the file system at the time of the call.
 * choose_engine takes a program named in the settings as final, and otherwise tries the two known
 * names in turn through find. Nothing is started here; a failed choice comes back as a locate
 * error.
 */
#include "engine_choice.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "voacap_error.hpp"

namespace wyr::propagation {
namespace {

bool executable_file(const std::filesystem::path& file) {
    std::error_code ec;
    // access alone would accept a folder, whose execute bit means it may be entered. The
    // error_code keeps a failed lookup from throwing.
    return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> find(std::string_view name, const std::filesystem::path& program_dir,
                                          std::string_view search_path) {
    const std::filesystem::path beside = program_dir / "binaries" / name;
    if (executable_file(beside)) return beside;
    std::size_t begin = 0;
    // The <= lets an empty last entry pass through too; "/usr/bin:/bin" ends with begin at 14,
    // past its size of 13.
    while (begin <= search_path.size()) {
        std::size_t end = search_path.find(':', begin);
        if (end == std::string_view::npos) end = search_path.size();
        const std::string_view dir = search_path.substr(begin, end - begin);
        // An empty or relative entry would make the answer depend on the working folder.
        if (!dir.empty() && dir.front() == '/') {
            const std::filesystem::path candidate = std::filesystem::path(dir) / name;
            if (executable_file(candidate)) return candidate;
        }
        begin = end + 1;
    }
    return std::nullopt;
}

}  // namespace

Result<EngineChoice> choose_engine(const std::optional<std::string>& named,
                                   const std::filesystem::path& program_dir, std::string_view search_path) {
    if (named && !named->empty()) {
        const std::filesystem::path program(*named);
        // No fallback: a named engine that cannot run is an error, not a reason to use another.
        if (!program.is_absolute() || !executable_file(program))
            return voacap_error(
                VoacapErrorKind::locate,
                fmt::format("the engine named in Settings > Propagation, {}, is not an executable "
                            "file given by its full path",
                            *named));
        return EngineChoice{program, program.filename().string()};
    }
    // The name outranks the place: a voacapl at the end of the search path wins over a wyr-muf in
    // "binaries".
    for (std::string_view name : {kVoacapEngineName, kOwnEngineName}) {
        if (auto found = find(name, program_dir, search_path)) return EngineChoice{*found, std::string(name)};
    }
    return voacap_error(VoacapErrorKind::locate,
                        fmt::format("neither {} nor {} is in {} or on the search path", kVoacapEngineName,
                                    kOwnEngineName, (program_dir / "binaries").string()));
}

}  // namespace wyr::propagation
