#include "wyr/remote/ticket.hpp"

#include <string>

#include "wyr/remote/account.hpp"

namespace wyr::remote {

using nlohmann::json;

json support_error_json(const TicketError& error) {
    // nlohmann keeps members sorted, which is the order the view expects.
    return json{{"message", error.message}, {"offline", error.offline}};
}

TicketError unreachable(std::string_view why) {
    return {"can't reach the server (" + std::string(why) + ")", true};
}

TicketError bad_answer(std::string_view why) {
    return {"bad answer from the server: " + std::string(why), true};
}

TicketError ticket_refusal(unsigned status, std::string_view body) {
    auto answer = read_answer_json(body);
    if (answer.ok() && answer.value().is_object()) {
        const auto error = answer.value().find("error");
        if (error != answer.value().end() && error->is_string())
            return {error->get<std::string>(), status >= 500 && status != 507};
    }
    if (status == 404) return {std::string(kTicketServiceMissing), true};
    return {"the server answered " + std::to_string(status), status >= 500 && status != 507};
}

std::optional<std::uint64_t> read_ticket_id(const json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto id = answer.find("id");
    // The reader keeps every non-negative integer as unsigned; a fraction or exponent is a
    // float and a minus sign a signed integer, neither of which is a ticket number.
    if (id == answer.end() || !id->is_number_unsigned()) return std::nullopt;
    return id->get<std::uint64_t>();
}

}  // namespace wyr::remote
