#pragma once
// The list of every command the front end may call (desktop/commands.json, compiled in):
// its mode, the subsystem that owns it and, while its feature is not built, the sentence
// it answers until then.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher.hpp"

namespace wyr {

struct ManifestCommand {
    std::string name;
    Mode mode;
    std::string owner;
    Lane lane;
    // The sentence answered while no subsystem serves the command; none for a built one.
    std::optional<std::string> not_built;
};

// Reads the list's JSON text; a malformed list is a programming error (std::logic_error).
std::vector<ManifestCommand> parse_command_manifest(std::string_view text);

// The program's list, read once.
const std::vector<ManifestCommand>& command_manifest();

// One table per owner of the listed commands that are not in served, each answering its
// sentence with ErrorCode::not_built. A listed command that is neither served nor marked
// not built is a programming error (std::logic_error).
std::vector<CommandTable> not_built_tables(const std::vector<ManifestCommand>& manifest,
                                           const std::set<std::string, std::less<>>& served);

// The compiled-in text of desktop/commands.json.
extern const std::string_view kCommandManifestText;

}  // namespace wyr
