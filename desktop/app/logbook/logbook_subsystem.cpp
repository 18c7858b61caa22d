#include "logbook_subsystem.hpp"

#include <fmt/format.h>

#include "commands_contract.hpp"
#include "files.hpp"
#include "qso_dto_reader.hpp"

namespace wyr::logbook {
namespace {

namespace manifest = contract::logbook;

constexpr std::size_t kMostPerBatch = 500;
constexpr std::string_view kKeyFirst = "Enter your WYRlog API key first.";
constexpr std::string_view kKeyInSettings = "Add your WYRlog API key in Settings, Online services.";
constexpr std::string_view kNoLogbook = "WYRlog did not say which logbook this key is for.";

Error refused(std::string_view text, ErrorCode code = ErrorCode::http_status) {
    return Error{code, std::string(text)};
}

Error request_failure(const WyrlogError& failure) {
    const ErrorCode code = failure.status == 0     ? ErrorCode::offline
                           : failure.status == 401 ? ErrorCode::auth
                                                   : ErrorCode::http_status;
    return Error{code, wyrlog_error_text(failure)};
}

// The logbook call's answer, or the failure as the operator reads it.
Result<Json> answer_of(WyrlogReply reply) {
    if (const auto* failure = std::get_if<WyrlogError>(&reply)) return request_failure(*failure);
    return std::get<Json>(std::move(reply));
}

std::optional<std::string> json_text(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The DELETE that empties the logbook: a request of its own, given longer than the others.
Result<Json> delete_logbook(const WyrlogAgent& agent, const WyrlogState::Access& access, std::uint64_t id) {
    http::Limits limits;
    limits.total_timeout = std::chrono::milliseconds(60'000);
    limits.connect_timeout = std::chrono::milliseconds(30'000);
    http::HttpsClient client(limits);
    http::Request request;
    request.method = http::Method::del;
    request.url = fmt::format("{}{}/logbook/qsos", access.server, kWyrlogApiPath);
    request.headers = {{"Authorization", "Bearer " + access.key, true},
                       {"User-Agent", agent.user_agent},
                       {"Content-Type", "application/json"}};
    request.body = Json{{"confirm", "clear"}, {"logbook_id", id}}.dump();
    request.any_status = true;
    auto sent = client.send(request);
    if (!sent.ok()) return refused("Could not reach WYRlog: " + sent.error().text, ErrorCode::offline);
    const long status = sent.value().status;
    const Json body = parse_reply_body(sent.value().body);
    if (status < 400) return Json(count_member(body, "deleted").value_or(0));
    switch (status) {
        case 401: return refused("WYRlog does not accept this key. Make a new one.", ErrorCode::auth);
        case 403: return refused("WYRlog needs the Standard plan or above to use an API key.");
        case 404:
        case 405: return refused("WYRlog does not have the clear call yet.");
        case 429: return refused("WYRlog says too many requests. Try again in a minute.");
        default: {
            std::string message = json_text(body, "message").value_or("");
            if (message.empty()) message = "could not clear the logbook";
            return refused(fmt::format("WYRlog: {} ({})", message, status));
        }
    }
}

}  // namespace

LogbookSetup program_logbook_setup(CredentialStore& credentials, std::string default_server,
                                   std::string user_agent) {
    LogbookSetup setup;
    setup.wyrlog.data_dir = [] { return app_data_dir(); };
    setup.wyrlog.credentials = &credentials;
    setup.wyrlog.now_secs = unix_now_secs;
    setup.wyrlog.default_server = std::move(default_server);
    setup.wyrlog.agent.user_agent = std::move(user_agent);
    return setup;
}

LogbookSubsystem::LogbookSubsystem(LogbookSetup setup)
    : state_(setup.wyrlog),
      lookup_(setup.wyrlog.agent, setup.wyrlog.now_secs),
      uploader_(state_, setup.uploader_interval) {}

void LogbookSubsystem::start() {
    state_.load();
    uploader_.start();
}

CommandList LogbookSubsystem::commands() {
    WyrlogState& state = state_;
    WyrlogUploader& uploader = uploader_;
    WyrlogLookup& lookup = lookup_;
    const WyrlogAgent agent = state_.setup().agent;

    // Whether a POST of contacts was answered by WYRlog: a sign-in page answers 200 too.
    const auto counts_of = [](const Json& answer) -> Result<Json> {
        const auto added = count_member(answer, "added");
        const auto duplicates = count_member(answer, "duplicates");
        const auto skipped = count_member(answer, "skipped");
        if (!added && !duplicates && !skipped)
            return refused("The server's answer was not WYRlog's, so nothing is known to have been sent.");
        return Json::array({added.value_or(0), duplicates.value_or(0), skipped.value_or(0)});
    };

    return manifest::command_table({
        .wyrlog_clear = [&state, agent](const CallContext&) -> Result<Json> {
            const auto access = state.access();
            if (access.key.empty()) return refused(kKeyInSettings, ErrorCode::auth);
            // The uploader must not add a batch between the question and the deletion.
            const WyrlogState::Hold hold(state);
            WYR_TRY(const Json logbook,
                    answer_of(wyrlog_request(agent, access.server, access.key, http::Method::get, "/logbook",
                                             std::nullopt)));
            const auto inner = logbook.is_object() ? logbook.find("logbook") : logbook.end();
            if (!logbook.is_object() || inner == logbook.end() || !inner->is_object()) return refused(kNoLogbook);
            const auto id = count_member(*inner, "id");
            if (!id) return refused(kNoLogbook);
            return delete_logbook(agent, access, *id);
        },
        .wyrlog_count = [&state, agent](const CallContext&) -> Result<Json> {
            const auto access = state.access();
            if (access.key.empty()) return refused(kKeyInSettings, ErrorCode::auth);
            WYR_TRY(const Json answer, answer_of(wyrlog_request(agent, access.server, access.key,
                                                                http::Method::get, "/logbook", std::nullopt)));
            return Json(count_member(answer, "contacts").value_or(0));
        },
        .wyrlog_fetch = [&state, agent](const manifest::WyrlogFetchArgs& args, const CallContext&) -> Result<Json> {
            const auto access = state.access();
            if (access.key.empty()) return refused(kKeyInSettings, ErrorCode::auth);
            return answer_of(wyrlog_request(agent, access.server, access.key, http::Method::get,
                                            fmt::format("/logbook/qsos?after_id={}&limit=500", args.afterId),
                                            std::nullopt));
        },
        .wyrlog_lookup = [&state, &lookup](const manifest::WyrlogLookupArgs& args, const CallContext&) {
            return lookup.lookup(state.access().server, args.call);
        },
        .wyrlog_queue = [&state, &uploader](const manifest::WyrlogQueueArgs& args, const CallContext&) -> Result<Json> {
            log::QsoDto qso = log::read_qso_dto(args.qso);
            if (state.queue(std::move(qso))) {
                uploader.start();
                uploader.kick();
            }
            return Json(nullptr);
        },
        .wyrlog_send_batch = [&state, agent, counts_of](const manifest::WyrlogSendBatchArgs& args,
                                                        const CallContext&) -> Result<Json> {
            const std::vector<log::QsoDto> qsos = log::read_qso_dto_list(args.qsos);
            const auto access = state.access();
            if (access.key.empty()) return refused(kKeyFirst, ErrorCode::auth);
            if (qsos.size() > kMostPerBatch)
                return refused("At most 500 contacts at a time.", ErrorCode::invalid_argument);
            Json contacts = Json::array();
            for (const log::QsoDto& qso : qsos) contacts.push_back(wyrlog_qso_json(qso));
            WYR_TRY(const Json answer, answer_of(wyrlog_request(agent, access.server, access.key, http::Method::post,
                                                                "/logbook/qsos", Json{{"qsos", contacts}})));
            return counts_of(answer);
        },
        .wyrlog_set = [&state, &uploader](const manifest::WyrlogSetArgs& args, const CallContext&) -> Result<Json> {
            WYR_TRY(Json status, state.set(args.enabled, args.server, args.key));
            uploader.start();
            uploader.kick();
            return status;
        },
        .wyrlog_status = [&state](const CallContext&) -> Result<Json> { return state.status(); },
        .wyrlog_test = [&state, agent](const CallContext&) -> Result<Json> {
            const auto access = state.access();
            if (access.key.empty()) return refused(kKeyFirst, ErrorCode::auth);
            WYR_TRY(const Json answer, answer_of(wyrlog_request(agent, access.server, access.key,
                                                                http::Method::get, "/logbook", std::nullopt)));
            // Only WYRlog names the logbook: a sign-in page or another server is no connection.
            const auto inner = answer.is_object() ? answer.find("logbook") : answer.end();
            if (!answer.is_object() || inner == answer.end() || !inner->is_object())
                return refused("This server does not answer like WYRlog.");
            return fmt::format("Connected to logbook {} ({}), {} contacts", json_text(*inner, "name").value_or("?"),
                               json_text(*inner, "callsign").value_or("?"),
                               count_member(answer, "contacts").value_or(0));
        },
    });
}

}  // namespace wyr::logbook
