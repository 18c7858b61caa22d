#include "support_desk.hpp"

#include <ctime>
#include <fstream>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "account_commands.hpp"
#include "applog.hpp"
#include "wyr/redact.hpp"
#include "wyr/remote/support_text.hpp"
#include "wyr/remote/wire.hpp"
#include "wyr/utf8.hpp"

namespace wyr::support {
namespace {

using nlohmann::json;
using remote::TicketError;

constexpr std::string_view kRequestFile = "request.txt";
constexpr std::string_view kLogFile = "decoder-log.txt";
constexpr std::string_view kDefaultPicture = "screenshot.png";
// Base64 of kPictureMaxBytes bytes, padding included: longer texts are refused undecoded.
constexpr std::size_t kPictureMaxBase64 = (kPictureMaxBytes + 2) / 3 * 4;

// Each command makes its client before it looks at its input, so an unlinked decoder always
// hears that first.
// A fault of the program's own still answers with the view's object; the program log has the
// details, which may quote what the service sent and so stay out of the answer.
template <class F>
Result<json> with_client(SupportDesk& desk, F&& work) {
    try {
        auto made = desk.ticket_client();
        if (const auto* failure = std::get_if<TicketError>(&made)) return support_command_error(*failure);
        return work(std::get<TicketClient>(made));
    } catch (...) {
        log_panic("a support command");
    }
    return support_command_error({"internal error: the request failed unexpectedly", false});
}

template <class T>
Result<json> answered(const TicketOutcome<T>& outcome, json value) {
    if (const auto* failure = std::get_if<TicketError>(&outcome)) return support_command_error(*failure);
    return value;
}

bool blank(std::string_view text) {
    return phone::trim_white_space(text).empty();
}

Result<> write_whole(const std::filesystem::path& file, std::string_view content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (out) out.flush();
    if (!out) return Result<>::failure(ErrorCode::io, std::error_code(errno, std::generic_category()).message());
    return std::monostate{};
}

// A fresh folder of its own: a second package in the same second must not replace the first.
Result<std::filesystem::path> new_package_folder(const std::filesystem::path& parent, const std::string& name) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return Result<std::filesystem::path>::failure(ErrorCode::io, error.message());
    for (int n = 1;; ++n) {
        const std::filesystem::path folder = parent / (n == 1 ? name : name + "_" + std::to_string(n));
        if (std::filesystem::create_directory(folder, error)) return folder;
        if (error) return Result<std::filesystem::path>::failure(ErrorCode::io, error.message());
    }
}

}  // namespace

Error support_command_error(const TicketError& error) {
    return Error{error.offline ? ErrorCode::offline : ErrorCode::io, error.message, remote::support_error_json(error)};
}

std::string package_folder_name(std::int64_t unix_ms) {
    const std::time_t seconds = static_cast<std::time_t>(unix_ms < 0 ? 0 : unix_ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("support_{:02}{:02}{:02}_{:02}{:02}{:02}", utc.tm_year % 100, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

TicketOutcome<std::string> decode_picture(std::string_view data_b64) {
    const std::string trimmed = phone::trim_white_space(data_b64);
    if (trimmed.size() > kPictureMaxBase64) return TicketError{std::string(kPictureTooBig), false};
    auto bytes = remote::base64_decode(trimmed);
    if (!bytes) return TicketError{std::string(kPictureUnreadable), false};
    if (bytes->size() > kPictureMaxBytes) return TicketError{std::string(kPictureTooBig), false};
    return std::string(bytes->begin(), bytes->end());
}

SupportDesk::SupportDesk(SupportSetup setup) : setup_(std::move(setup)) {}

bool SupportDesk::paired() {
    return setup_.credentials().has_value();
}

std::vector<std::string> SupportDesk::known_secrets() {
    std::vector<std::string> secrets;
    if (const auto linked = setup_.credentials()) {
        secrets.push_back(linked->decoder_secret);
        secrets.push_back(linked->device_id);
    }
    const auto registered = wyr::known_secrets();
    secrets.insert(secrets.end(), registered->begin(), registered->end());
    return secrets;
}

std::string SupportDesk::redacted(std::string_view text) {
    return redact_text(text, known_secrets());
}

std::string SupportDesk::support_log_text(std::string_view ui_text) {
    const std::vector<std::string> secrets = known_secrets();
    std::string log = setup_.program_log_tail(kLogLines);
    std::string label = "Program log";
    if (log.empty()) {
        log = setup_.cat_log();
        label = "Radio (CAT) log";
    }
    std::string text = redact_text(ui_text, secrets);
    if (log.empty()) return text;
    const std::size_t budget = text.size() > kLogBudgetBytes ? 0 : kLogBudgetBytes - text.size();
    text += "\n\n=== " + label + " ===\n";
    text += remote::tail_text(redact_text(log, secrets), kLogLines, budget);
    return text;
}

TicketOutcome<TicketClient> SupportDesk::ticket_client() {
    auto linked = setup_.credentials();
    if (!linked) return TicketError{std::string(remote::kPairFirst), false};
    return TicketClient(linked->relay_url, std::move(linked->device_id), std::move(linked->decoder_secret),
                        setup_.limits);
}

Result<json> SupportDesk::list() {
    return with_client(*this, [&](const TicketClient& client) -> Result<json> {
        auto answer = client.list_tickets();
        if (auto* failure = std::get_if<TicketError>(&answer)) return support_command_error(*failure);
        return std::move(std::get<json>(answer));
    });
}

Result<json> SupportDesk::get(std::uint64_t id) {
    return with_client(*this, [&](const TicketClient& client) -> Result<json> {
        auto answer = client.get_ticket(id);
        if (auto* failure = std::get_if<TicketError>(&answer)) return support_command_error(*failure);
        return std::move(std::get<json>(answer));
    });
}

Result<json> SupportDesk::create(const std::string& category, const std::string& subject, const std::string& body,
                                 const std::string& device_info) {
    return with_client(*this, [&](const TicketClient& client) -> Result<json> {
        const auto id = client.create_ticket(category, redacted(subject), redacted(body), redacted(device_info));
        if (auto* failure = std::get_if<TicketError>(&id)) return support_command_error(*failure);
        return std::get<std::uint64_t>(id);
    });
}

Result<json> SupportDesk::reply(std::uint64_t id, const std::string& body) {
    return with_client(*this, [&](const TicketClient& client) -> Result<json> {
        return answered(client.reply_ticket(id, redacted(body)), nullptr);
    });
}

Result<json> SupportDesk::upload_screenshot(std::uint64_t id, const std::string& name, const std::string& mime,
                                            const std::string& data_b64) {
    return with_client(*this, [&](const TicketClient& client) -> Result<json> {
        const auto picture = decode_picture(data_b64);
        if (auto* failure = std::get_if<TicketError>(&picture)) return support_command_error(*failure);
        std::string file_name = remote::clean_file_name(name);
        if (file_name.empty()) file_name = kDefaultPicture;
        return answered(client.attach_ticket_file(id, "screenshot", file_name, mime, std::get<std::string>(picture)),
                        nullptr);
    });
}

Result<json> SupportDesk::upload_text(std::uint64_t id, const std::string& name, const std::string& text) {
    return with_client(*this, [&](const TicketClient& client) -> Result<json> {
        std::string file_name = remote::clean_file_name(name);
        if (file_name.empty()) file_name = "log.txt";
        // Cut first: redacting a huge text costs more than the cut saves.
        const std::string sent = redacted(remote::upload_text_tail(text));
        return answered(client.attach_ticket_file(id, "log", file_name, "text/plain", sent), nullptr);
    });
}

Result<json> SupportDesk::upload_log(std::uint64_t id, const std::string& ui_text) {
    return with_client(*this, [&](const TicketClient& client) -> Result<json> {
        return answered(client.attach_ticket_file(id, "log", std::string(kLogFile), "text/plain", support_log_text(ui_text)),
                        nullptr);
    });
}

Result<std::string> SupportDesk::save_package(const PackageRequest& request) {
    // Everything is checked and prepared before the first file is written.
    std::optional<std::string> picture;
    if (!blank(request.shot_b64)) {
        auto decoded = decode_picture(request.shot_b64);
        if (auto* failure = std::get_if<TicketError>(&decoded))
            return Result<std::string>::failure(ErrorCode::invalid_argument, failure->message);
        picture = std::move(std::get<std::string>(decoded));
    }
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back(kRequestFile, redacted("Type: " + request.category + "\nTitle: " + request.subject + "\n\n" +
                                              request.body + "\n\n---\n" + request.device_info) +
                                         "\n");
    if (!blank(request.ui_text)) files.emplace_back(kLogFile, support_log_text(request.ui_text));
    // A name that would replace another file, or that names no file, is no name.
    std::set<std::string> taken = {std::string(kRequestFile), std::string(kLogFile), ".", ".."};
    for (const auto& [name, text] : request.extra) {
        const std::string cleaned = remote::clean_file_name(name);
        if (cleaned.empty() || blank(text) || taken.count(cleaned) != 0) continue;
        taken.insert(cleaned);
        files.emplace_back(cleaned, redacted(text));
    }
    if (picture) {
        std::string name = remote::clean_file_name(request.shot_name);
        if (name.empty() || taken.count(name) != 0) name = kDefaultPicture;
        // The default may itself be an extra's name: the picture takes its place.
        std::erase_if(files, [&name](const auto& file) { return file.first == name; });
        files.emplace_back(name, std::move(*picture));
    }

    WYR_TRY(const std::filesystem::path parent, setup_.documents_dir());
    WYR_TRY(const std::filesystem::path folder, new_package_folder(parent, package_folder_name(setup_.now_ms())));
    for (const auto& [name, content] : files) {
        auto written = write_whole(folder / name, content);
        if (!written.ok()) return written.error();
    }
    if (setup_.files != nullptr) {
        auto shown = setup_.files->open_folder(folder);
        if (!shown.ok()) return shown.error();
    }
    return to_valid_utf8(folder.string());
}

}  // namespace wyr::support
