#pragma once
// The desktop's file manager, started without waiting for it: a file shown selected in its
// folder, a folder opened, or a file opened in its viewer. Commands take the interface so
// tests see what would be shown.
#include <filesystem>
#include <string>

#include "wyr/result.hpp"

namespace wyr {

class FileManager {
public:
    virtual ~FileManager() = default;
    // Failure: why the file manager could not be started.
    virtual Result<> show_file(const std::filesystem::path& file) = 0;
    virtual Result<> open_folder(const std::filesystem::path& folder) = 0;
    // Opens the file in the program the desktop associates with its type.
    virtual Result<> open_file(const std::filesystem::path& file) = 0;
    // Hands a web or mail link to the desktop's browser or mail program. The caller has checked
    // the link; only the desktop's own manager opens any.
    virtual Result<> open_link(const std::string& url) {
        return Result<>::failure(ErrorCode::not_built, "Links cannot be opened here: " + url);
    }
};

// The session's file manager over D-Bus (org.freedesktop.FileManager1) where one answers,
// else xdg-open on the folder; links and files go to xdg-open. Every program is started by
// argument vector, never through a shell.
FileManager& desktop_file_manager();

}  // namespace wyr
