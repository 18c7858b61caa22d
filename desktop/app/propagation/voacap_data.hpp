#pragma once
// The engine's writable data folder inside the application data folder: a copy of the data
// delivered with the program, made once.
#include <filesystem>

#include "wyr/result.hpp"

namespace wyr::propagation {

// Copies the folder tree `source` into `target` (created with its parents): folders that are no
// symbolic links recursively, anything else as a file replacing one of the same name. The first
// failure ends the copy with the system's description; what was copied stays.
Result<> prepare_voacap_data(const std::filesystem::path& source, const std::filesystem::path& target);

// Makes `data_root` a complete copy of `source` unless it holds a "coeffs" folder already. The
// copy is made beside it under a temporary name and renamed into place when complete, so an
// interrupted copy is never taken for a finished one. Failure: the prepare-data error.
Result<> ensure_voacap_data(const std::filesystem::path& source, const std::filesystem::path& data_root);

}  // namespace wyr::propagation
