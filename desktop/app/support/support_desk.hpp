#pragma once
// The support desk: tickets on the maker's service for a linked decoder, their attachments, the
// support log text, and the support package on disk for when tickets cannot be used. Whatever
// leaves the machine or lands in a package passes through redact_text with every secret the
// program knows, the decoder's own id and secret among them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_manager.hpp"
#include "ticket_client.hpp"
#include "wyr/result.hpp"
#include "wyr_app.hpp"

namespace wyr::support {

inline constexpr std::string_view kPictureUnreadable = "That picture could not be read.";
inline constexpr std::string_view kPictureTooBig = "That picture is bigger than 3 MB. Pick a smaller one.";
inline constexpr std::size_t kPictureMaxBytes = 3 * 1024 * 1024;
inline constexpr std::size_t kLogLines = 1500;
inline constexpr std::size_t kLogBudgetBytes = 1024 * 1024;

struct SupportSetup {
    // The linked decoder's relay URL, id and secret; none while it is not linked.
    std::function<std::optional<phone::DecoderCredentials>()> credentials;
    // The newest lines of the program log (empty before it has a folder) and the CAT log.
    std::function<std::string(std::size_t lines)> program_log_tail;
    std::function<std::string()> cat_log;
    // The maker's folder in the user's documents, created; packages go below it.
    std::function<Result<std::filesystem::path>()> documents_dir;
    // Milliseconds since 1970 on the corrected clock, for the package's folder name.
    std::function<std::int64_t()> now_ms;
    FileManager* files = nullptr;
    TicketLimits limits = {};
};

// A support package's request and attachments, as the page sends them.
struct PackageRequest {
    std::string category;
    std::string subject;
    std::string body;
    std::string device_info;
    std::string ui_text;
    std::string shot_name;
    std::string shot_b64;
    std::vector<std::pair<std::string, std::string>> extra;  // file name, text
};

class SupportDesk {
public:
    explicit SupportDesk(SupportSetup setup);

    // True when the decoder is linked (an id and a secret are saved). No network.
    bool paired();
    // The secrets removed from everything the desk sends or saves.
    std::vector<std::string> known_secrets();
    // `text` with every known secret and keyword value removed.
    std::string redacted(std::string_view text);
    // The redacted page text, then "=== Program log ===" (else the CAT log) and its newest
    // lines within 1500 lines and 1 MiB less the page text. Never fails.
    std::string support_log_text(std::string_view ui_text);

    // A client for the linked decoder, or the pairing sentence.
    TicketOutcome<TicketClient> ticket_client();

    // The commands' work: the service's answer, or the support error object in the details.
    // Each blocks on the network; the dispatcher runs them on its pool.
    Result<nlohmann::json> list();
    Result<nlohmann::json> get(std::uint64_t id);
    Result<nlohmann::json> create(const std::string& category, const std::string& subject, const std::string& body,
                                  const std::string& device_info);
    Result<nlohmann::json> reply(std::uint64_t id, const std::string& body);
    Result<nlohmann::json> upload_screenshot(std::uint64_t id, const std::string& name, const std::string& mime,
                                             const std::string& data_b64);
    Result<nlohmann::json> upload_text(std::uint64_t id, const std::string& name, const std::string& text);
    Result<nlohmann::json> upload_log(std::uint64_t id, const std::string& ui_text);

    // Writes a new folder "support_YYMMDD_HHMMSS" (then "_2", "_3", ... when that exists) with
    // "request.txt", "decoder-log.txt", the extra texts and the screenshot, shows it in the file
    // manager and answers its path. The picture and names are checked before anything is written.
    Result<std::string> save_package(const PackageRequest& request);

private:
    const SupportSetup setup_;
};

// The support commands' failure: the sentence as its text, the view's object as its details.
Error support_command_error(const remote::TicketError& error);

// "support_" and the UTC stamp YYMMDD_HHMMSS of `unix_ms`.
std::string package_folder_name(std::int64_t unix_ms);

// The picture of `data_b64` (white space around it trimmed), at most kPictureMaxBytes; the
// view's sentence otherwise. The text is measured before it is decoded.
TicketOutcome<std::string> decode_picture(std::string_view data_b64);

}  // namespace wyr::support
