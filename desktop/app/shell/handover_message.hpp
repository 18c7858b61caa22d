#pragma once
// What a later launch and the running instance say to each other over the instance socket:
// the later launch's arguments and working folder, and the running instance's page address.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wyr {

struct HandoverMessage {
    std::vector<std::string> arguments;
    std::string working_folder;
};

// The later launch's message as JSON text.
std::string write_handover_message(const HandoverMessage& message);

// The message in text; none when text is not a message (not JSON, too deep, not an object).
// Arguments that are not texts are left out; a missing or mistyped folder reads as empty.
std::optional<HandoverMessage> read_handover_message(std::string_view text);

// The running instance's answer: the address its page is opened at (with the launch token).
std::string write_handover_reply(std::string_view address);

// The address in the running instance's answer; empty when it gave none (an older instance
// closes without answering) or the answer cannot be read.
std::string read_handover_reply(std::string_view text);

}  // namespace wyr
