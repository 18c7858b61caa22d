#include "command_manifest.hpp"

#include <map>
#include <stdexcept>

namespace wyr {
namespace {

Mode mode_named(const std::string& command, const std::string& mode) {
    if (mode == "sync") return Mode::sync;
    if (mode == "async") return Mode::async;
    throw std::logic_error("the command " + command + " has the unknown mode " + mode);
}

Lane lane_named(const std::string& command, const Json& entry) {
    // An entry without a lane runs on its subsystem's lane; only a lane that is given but unknown
    // is refused.
    const std::string lane = entry.value("lane", "subsystem");
    if (lane == "subsystem") return Lane::subsystem;
    if (lane == "control") return Lane::control;
    throw std::logic_error("the command " + command + " has the unknown lane " + lane);
}

}  // namespace

std::vector<ManifestCommand> parse_command_manifest(std::string_view text) {
    try {
        const Json document = Json::parse(text);
        const Json& sentences = document.at("not_built_yet");
        std::vector<ManifestCommand> commands;
        for (const Json& entry : document.at("commands")) {
            ManifestCommand command;
            command.name = entry.at("name").get<std::string>();
            command.mode = mode_named(command.name, entry.at("mode").get<std::string>());
            command.owner = entry.at("owner").get<std::string>();
            command.lane = lane_named(command.name, entry);
            if (entry.contains("feature")) {
                const std::string feature = entry.at("feature").get<std::string>();
                // Checked before at, so that the error names both the command and the feature
                // instead of a bare missing key.
                if (!sentences.contains(feature))
                    throw std::logic_error("the command " + command.name + " names the unknown feature " +
                                           feature);
                command.not_built = sentences.at(feature).get<std::string>();
            }
            commands.push_back(std::move(command));
        }
        return commands;
    } catch (const Json::exception& e) {
        // Bad syntax, absent keys and wrong types arrive here. The logic_errors thrown above are
        // not JSON exceptions, so they pass by with their own text.
        throw std::logic_error(std::string("the command list is malformed: ") + e.what());
    }
}

const std::vector<ManifestCommand>& command_manifest() {
    // Initialised on the first call, once even if several threads arrive together; if parsing
    // throws, the next call tries again.
    static const std::vector<ManifestCommand> manifest = parse_command_manifest(kCommandManifestText);
    return manifest;
}

std::vector<CommandTable> not_built_tables(const std::vector<ManifestCommand>& manifest,
                                           const std::set<std::string, std::less<>>& served) {
    std::map<std::string, CommandList> by_owner;
    for (const ManifestCommand& command : manifest) {
        // Served commands are skipped before the check below, so a built command needs no sentence
        // as long as some subsystem serves it.
        if (served.contains(command.name)) continue;
        if (!command.not_built)
            throw std::logic_error("the command " + command.name + " is built, yet no subsystem serves it");
        // The handler holds its own copy of the sentence, so the tables may outlive the manifest.
        by_owner[command.owner].push_back({command.name, command.mode,
                                           [sentence = *command.not_built](const Args&, const CallContext&) {
                                               return Result<Json>::failure(ErrorCode::not_built, sentence);
                                           },
                                           command.lane});
    }
    std::vector<CommandTable> tables;
    for (auto& [owner, commands] : by_owner) tables.push_back({owner, std::move(commands)});
    return tables;
}

}  // namespace wyr
