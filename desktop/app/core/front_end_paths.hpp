#pragma once
// Which paths the page may have the program write, read or show: the data folder, the shared
// documents folder, and the files and folders the user chose in a native dialog. The page is
// outside input: a path it sends that is relative, steps up with "..", or lies anywhere else is
// refused with a sentence saying so. The user's choices are kept in "picked_paths.json" of the
// configuration folder, so a folder chosen once still counts after a restart.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wyr/result.hpp"

namespace wyr {

enum class Picked { file, folder };

// Adds a path the user chose in a native dialog (a folder admits everything below it); a path
// that is not absolute is ignored. The newest kMaxPickedPaths choices are kept. A failure to
// store the list is written to the program log and otherwise ignored.
void remember_picked_path(std::string_view path, Picked kind);

inline constexpr std::size_t kMaxPickedPaths = 200;

// The path, normalised, when the policy admits it: absolute, no NUL, no ".." step, and at or
// below the data folder, the shared documents folder or a chosen folder, or a chosen file
// itself. Failure (invalid_argument): the sentence the page shows.
Result<std::filesystem::path> admitted_path(std::string_view path);

// A command's optional folder argument: success when it is none or blank (the command's default
// folder), else admitted_path's answer for it trimmed.
Result<> admitted_folder_argument(const std::optional<std::string>& dir);

}  // namespace wyr
