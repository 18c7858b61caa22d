#pragma once
// The program's per-user folders and the small configuration files kept in
// them, and the two commands that store the front end's settings document.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wyr/result.hpp"

namespace wyr {

class CredentialStore;

// Reverse-domain name of the application; names its folders and its
// credential-store entries.
inline constexpr std::string_view kAppIdentifier = "com.quorvane.wyrdecoder";

// Folder in the user's documents that holds the shared QSO log, backups,
// exported texts and support packages.
inline constexpr std::string_view kSharedDocumentsFolderName = "QuorvaneHamRadio";

// Suffix of a configuration file that could not be read and was moved aside
// so that the defaults replacing it do not overwrite it.
inline constexpr std::string_view kUnreadableSuffix = ".unreadable";

// $XDG_DATA_HOME (or ~/.local/share) joined with kAppIdentifier, created
// with its parents on every call. Failure: why it cannot be resolved or
// created.
Result<std::filesystem::path> app_data_dir();

// $XDG_CONFIG_HOME (or ~/.config) joined with kAppIdentifier, created like
// app_data_dir. Holds the files of read_config_file and write_config_file.
Result<std::filesystem::path> config_dir();

// The user's documents folder (xdg-user-dirs' DOCUMENTS, else ~/Documents;
// the data home when neither can be determined) joined with
// kSharedDocumentsFolderName, created with its parents.
Result<std::filesystem::path> shared_documents_dir();

// The text of the named file in config_dir; none when it does not exist.
// Failure: the system's description (also for text that is not UTF-8).
Result<std::optional<std::string>> read_config_file(std::string_view name);

// Replaces the named file in config_dir with the content through
// write_file_atomically.
Result<> write_config_file(std::string_view name, std::string_view content);

// Writes the content to a temporary file of its own beside the target,
// flushes it to disk and renames it over the target, so that a reader sees
// the old or the new content, never a part. On failure the target is
// untouched and the temporary file is removed.
Result<> write_file_atomically(const std::filesystem::path& target, std::string_view content);

// The folder a command was given, or when none was given (an empty text) the fallback's,
// created with its parents. Failure: the system's description, or the fallback's.
Result<std::filesystem::path> given_or_default_folder(
    std::string_view given, const std::function<Result<std::filesystem::path>()>& fallback);

// Writes the bytes to the file, created when missing: in place of its content, or with append
// added at its end. Failure: the system's description.
Result<> write_file(const std::filesystem::path& file, std::string_view bytes, bool append);

// The whole file's bytes; none when it cannot be opened or read (errno tells why).
std::optional<std::string> read_file_bytes(const std::filesystem::path& file);

// Writes all of bytes to an open descriptor, going on after interruptions; false on any
// other failure (errno tells which).
bool write_all(int fd, std::string_view bytes);

// Moves an unreadable file aside under its name followed by kUnreadableSuffix
// ("settings.json" becomes "settings.json.unreadable"), never over an earlier copy: later
// ones are numbered ("settings.2.json.unreadable"). Answers the copy's path; none when the
// move failed, which is otherwise ignored.
std::optional<std::filesystem::path> move_aside_unreadable(const std::filesystem::path& file);

// Replaces each %NAME% whose environment variable exists by its value;
// anything else, single percent signs included, stays as written. Where
// APPDATA is not set, %APPDATA% (the roaming application data of the
// program's earlier home) names this platform's data home.
std::string expand_env_vars(std::string_view text);

// Command load_settings: the settings document from "settings.json" with
// the credentials put back from the store; none when no file exists. A
// credential still held in the file is moved into the store and then
// removed from the file. A file that is not a JSON object (or not UTF-8, or
// nested deeper than the JSON reader takes) is moved aside; its text is still
// answered (not UTF-8 or too deep: the failure is).
// Passwords, keys and the PIN become known secrets of the redaction.
Result<std::optional<std::string>> load_settings(CredentialStore& store);

// Command save_settings: stores the credentials of the document in the
// store and the rest as "settings.json". The file never holds a
// credential: when the store fails, the other settings are saved all the
// same and the store's failure is answered. A document nested deeper than
// the JSON reader takes is refused and nothing is written. Passwords, keys
// and the PIN become known secrets of the redaction.
Result<> save_settings(std::string_view json, CredentialStore& store);

}  // namespace wyr
