#include "files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "applog.hpp"
#include "credentials.hpp"
#include "json_reader.hpp"
#include "wyr/redact.hpp"
#include "wyr/utf8.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kSettingsFile = "settings.json";

// The settings document's credentials, each one entry of the credential
// store named "<group>.<key>". Secret ones are also removed from every log
// text; user names are not, as they are often the operator's call sign.
struct CredentialField {
    std::string_view group;
    std::string_view key;
    bool secret;
};
constexpr std::array<CredentialField, 9> kCredentialFields = {{
    {"services", "qrz_user", false},
    {"services", "qrz_pass", true},
    {"services", "qrz_key", true},
    {"services", "qslmaster_key", true},
    {"services", "lotw_user", false},
    {"services", "lotw_pass", true},
    {"services", "eqsl_user", false},
    {"services", "eqsl_pass", true},
    {"remote", "pin", true},
}};

std::string entry_name(const CredentialField& field) {
    return std::string(field.group) + "." + std::string(field.key);
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// An XDG base folder: the variable when it holds an absolute path (the
// standard says to ignore relative ones), else the fallback under $HOME.
Result<fs::path> xdg_base(const char* variable, const char* home_relative_fallback) {
    if (const auto value = environment(variable); value && fs::path(*value).is_absolute()) {
        return fs::path(*value);
    }
    const auto home = environment("HOME");
    if (!home)
        return Result<fs::path>::failure(ErrorCode::not_found,
                                         "The home folder is not known (HOME is not set).");
    return fs::path(*home) / home_relative_fallback;
}

Result<fs::path> created(fs::path dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Result<fs::path>::failure(ErrorCode::io, ec.message());
    return dir;
}

Result<fs::path> app_folder(const char* variable, const char* home_relative_fallback) {
    auto base = xdg_base(variable, home_relative_fallback);
    if (!base.ok()) return base;
    return created(std::move(base).value() / kAppIdentifier);
}

// XDG_DOCUMENTS_DIR from the user-dirs.dirs file that xdg-user-dirs keeps:
// a line XDG_DOCUMENTS_DIR="$HOME/..." or with an absolute path.
std::optional<fs::path> xdg_documents_dir() {
    const auto config = xdg_base("XDG_CONFIG_HOME", ".config");
    const auto home = environment("HOME");
    if (!config.ok()) return std::nullopt;
    std::ifstream in(config.value() / "user-dirs.dirs");
    constexpr std::string_view kPrefix = "XDG_DOCUMENTS_DIR=\"";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(kPrefix) || !line.ends_with('"')) continue;
        std::string value = line.substr(kPrefix.size(), line.size() - kPrefix.size() - 1);
        if (value.starts_with("$HOME")) {
            if (!home) return std::nullopt;
            value = *home + value.substr(5);
        }
        if (fs::path(value).is_absolute()) return fs::path(value);
    }
    if (home) return fs::path(*home) / "Documents";
    return std::nullopt;
}

enum class ReadStatus { ok, missing, not_utf8, failed };

struct ReadText {
    ReadStatus status;
    std::string text;   // ok
    std::string error;  // not_utf8, failed
};

ReadText read_text_file(const fs::path& file) {
    std::optional<std::string> bytes = read_file_bytes(file);
    if (!bytes) {
        const int error = errno;
        return {error == ENOENT ? ReadStatus::missing : ReadStatus::failed, {}, errno_text(error)};
    }
    if (!is_valid_utf8(*bytes)) return {ReadStatus::not_utf8, {}, "The file is not valid UTF-8 text."};
    return {ReadStatus::ok, std::move(*bytes), {}};
}

// The value of a variable, or where it is not set, this platform's folder for the few Windows
// folder variables that paths of the program's earlier home name.
const char* variable_or_platform_folder(const std::string& name, std::string& folder) {
    if (const char* value = std::getenv(name.c_str())) return value;
    if (name != "APPDATA") return nullptr;
    auto data_home = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!data_home.ok()) return nullptr;
    folder = data_home.value().string();
    return folder.c_str();
}

// Makes the rename itself durable; a failure only weakens that, so it is
// not reported.
void sync_folder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The text of a credential field, null when the group or the key is
// missing or not of the right kind.
OrderedJson* credential_text(OrderedJson& document, const CredentialField& field) {
    const auto group = document.find(field.group);
    if (group == document.end() || !group->is_object()) return nullptr;
    const auto value = group->find(field.key);
    if (value == group->end() || !value->is_string()) return nullptr;
    return &*value;
}

bool empty_text(const OrderedJson* value) {
    return value == nullptr || value->get_ref<const std::string&>().empty();
}

// Logged once per run: a missing Secret Service would otherwise repeat the line on every save.
void log_store_unavailable_once(const std::string& error) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) program_log_line("app", "settings: " + error);
}

void register_secret_fields(OrderedJson& document) {
    for (const CredentialField& field : kCredentialFields) {
        const OrderedJson* value = credential_text(document, field);
        if (field.secret && !empty_text(value)) {
            register_known_secret(value->get_ref<const std::string&>());
        }
    }
}

// Moves the credentials still held in an older file into the store; each
// leaves the file only once the store has accepted it.
void move_file_credentials_to_store(OrderedJson& document, const fs::path& file, CredentialStore& store) {
    OrderedJson cleaned = document;
    bool moved = false;
    for (const CredentialField& field : kCredentialFields) {
        OrderedJson* value = credential_text(cleaned, field);
        if (empty_text(value)) continue;
        if (store.set(entry_name(field), value->get_ref<const std::string&>()).ok()) {
            *value = "";
            moved = true;
        }
    }
    // A failed rewrite leaves them in the file, moved again at the next load.
    if (moved) (void)write_file_atomically(file, cleaned.dump());
}

}  // namespace

Result<fs::path> given_or_default_folder(std::string_view given,
                                         const std::function<Result<fs::path>()>& fallback) {
    if (!given.empty()) return created(fs::path(given));
    auto folder = fallback();
    if (!folder.ok()) return folder;
    return created(std::move(folder).value());
}

Result<> write_file(const fs::path& file, std::string_view bytes, bool append) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(file.c_str(), flags, 0644);
    if (fd < 0) return Result<>::failure(ErrorCode::io, errno_text(errno));
    int error = write_all(fd, bytes) ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return Result<>::failure(ErrorCode::io, errno_text(error));
    return success();
}

std::optional<std::string> read_file_bytes(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Result<fs::path> app_data_dir() {
    return app_folder("XDG_DATA_HOME", ".local/share");
}

Result<fs::path> config_dir() {
    return app_folder("XDG_CONFIG_HOME", ".config");
}

Result<fs::path> shared_documents_dir() {
    if (const auto documents = xdg_documents_dir()) {
        return created(*documents / kSharedDocumentsFolderName);
    }
    auto data_home = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!data_home.ok()) return data_home;
    return created(std::move(data_home).value() / kSharedDocumentsFolderName);
}

Result<std::optional<std::string>> read_config_file(std::string_view name) {
    using Answer = Result<std::optional<std::string>>;
    WYR_TRY(const auto dir, config_dir());
    ReadText read = read_text_file(dir / name);
    switch (read.status) {
        case ReadStatus::ok:
            return std::optional<std::string>(std::move(read.text));
        case ReadStatus::missing:
            return std::optional<std::string>();
        case ReadStatus::not_utf8:
        case ReadStatus::failed:
            break;
    }
    return Answer::failure(ErrorCode::io, read.error);
}

Result<> write_config_file(std::string_view name, std::string_view content) {
    WYR_TRY(const auto dir, config_dir());
    return write_file_atomically(dir / name, content);
}

Result<> write_file_atomically(const fs::path& target, std::string_view content) {
    // A temporary name of its own, so that two writers of one file never
    // write into the same temporary file.
    std::string temporary = (target.parent_path() / target.stem()).string() + ".XXXXXX.tmp";
    const int fd = ::mkostemps(temporary.data(), 4, O_CLOEXEC);
    if (fd < 0) return Result<>::failure(ErrorCode::io, errno_text(errno));
    int error = 0;
    if (!write_all(fd, content) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return Result<>::failure(ErrorCode::io, errno_text(error));
    }
    sync_folder(target.parent_path());
    return success();
}

std::optional<fs::path> move_aside_unreadable(const fs::path& file) {
    // The first copy keeps the plain name; later ones are numbered before the extension, so
    // that "settings.json" is kept as "settings.2.json.unreadable" and so on.
    constexpr int kMostCopies = 1000;
    for (int copy = 1; copy <= kMostCopies; ++copy) {
        fs::path aside = file;
        if (copy > 1)
            aside.replace_filename(file.stem().string() + "." + std::to_string(copy) +
                                   file.extension().string());
        aside += kUnreadableSuffix;
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        // A file system that cannot refuse to replace: look first, then move.
        std::error_code ec;
        if (errno != EINVAL || fs::exists(aside, ec) || ec) return std::nullopt;
        fs::rename(file, aside, ec);
        if (!ec) return aside;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string expand_env_vars(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = text.find('%', pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, open - pos));
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            return out;
        }
        const std::string name(text.substr(open + 1, close - open - 1));
        const bool usable_name = !name.empty() && name.find('=') == std::string::npos;
        std::string folder;
        const char* value = usable_name ? variable_or_platform_folder(name, folder) : nullptr;
        if (value != nullptr && is_valid_utf8(value)) {
            out.append(value);
            pos = close + 1;
        } else {
            // The closing sign may open the next reference.
            out.push_back('%');
            pos = open + 1;
        }
    }
}

Result<std::optional<std::string>> load_settings(CredentialStore& store) {
    using Answer = Result<std::optional<std::string>>;
    WYR_TRY(const auto dir, config_dir());
    const fs::path file = dir / kSettingsFile;
    ReadText read = read_text_file(file);
    switch (read.status) {
        case ReadStatus::missing:
            return std::optional<std::string>();
        case ReadStatus::failed:
            return Answer::failure(ErrorCode::io, read.error);
        case ReadStatus::not_utf8:
            // The front end falls back to its defaults and saves them; the file
            // is kept aside so that saving does not destroy it.
            move_aside_unreadable(file);
            return Answer::failure(ErrorCode::io, read.error);
        case ReadStatus::ok:
            break;
    }
    // Too deep a file would be answered as it stands and fail the page that reads it.
    if (!json_nesting_within_limit(read.text)) {
        const auto aside = move_aside_unreadable(file);
        return Answer::failure(ErrorCode::io,
                               json_too_deep_error("The settings file") +
                                   (aside ? " It was kept as " + aside->filename().string() + "." : ""));
    }
    auto parsed = read_json<OrderedJson>(read.text);
    if (!parsed.ok() || !parsed.value().is_object()) {
        move_aside_unreadable(file);
        return std::optional<std::string>(std::move(read.text));
    }
    OrderedJson document = std::move(parsed).value();

    move_file_credentials_to_store(document, file, store);
    std::string store_error;
    for (const CredentialField& field : kCredentialFields) {
        const std::string group(field.group);
        const std::string key(field.key);
        // A group of another kind is no use to the front end; it stays as it is.
        if (document.contains(group) && !document[group].is_object()) continue;
        const auto stored = store.get(entry_name(field));
        if (stored.ok()) {
            document[group][key] = stored.value().value_or("");
            continue;
        }
        // Without the store a credential still in the file is all there is.
        store_error = stored.error().text;
        if (empty_text(credential_text(document, field))) document[group][key] = "";
    }
    if (!store_error.empty()) program_log_line("app", "settings: " + store_error);
    register_secret_fields(document);
    return std::optional<std::string>(document.dump());
}

Result<> save_settings(std::string_view json, CredentialStore& store) {
    // Saved, it would be refused at every later start.
    if (!json_nesting_within_limit(json))
        return Result<>::failure(ErrorCode::invalid_argument,
                                 "The settings were not saved. " + json_too_deep_error("The document"));
    auto parsed = read_json<OrderedJson>(json);
    if (!parsed.ok() || !parsed.value().is_object()) return write_config_file(kSettingsFile, json);
    OrderedJson document = std::move(parsed).value();
    register_secret_fields(document);
    std::string store_error;
    for (const CredentialField& field : kCredentialFields) {
        OrderedJson* value = credential_text(document, field);
        if (value == nullptr) continue;
        const std::string& secret = value->get_ref<const std::string&>();
        if (secret.empty()) {
            // Every save clears the empty fields from the store; without a reachable store there is
            // nothing to clear, so that is logged rather than answered on each change.
            const auto removed = store.remove(entry_name(field));
            if (!removed.ok()) log_store_unavailable_once(removed.error().text);
        } else {
            const auto stored = store.set(entry_name(field), secret);
            if (!stored.ok() && store_error.empty()) store_error = stored.error().text;
        }
        // Never kept in the file, also when the store refused it.
        *value = "";
    }
    auto written = write_config_file(kSettingsFile, document.dump());
    if (!written.ok()) return written;
    if (!store_error.empty()) return Result<>::failure(ErrorCode::io, store_error);
    return success();
}

}  // namespace wyr
